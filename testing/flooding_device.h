#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/clock.h"
#include "testing/pty_device.h"

namespace tamarind::testing {

// A device that floods the program with one endless answer, as a broken or hostile one does: a
// thread of its own writes the bytes of FloodBytes to the pty's device side as fast as the pty
// takes them, until it has written `total` bytes (0: until Stop). The test knows every byte that
// went out, so it can tell which of them the program kept.
class FloodingDevice : public PtyDevice {
 public:
  FloodingDevice() = default;
  ~FloodingDevice();
  FloodingDevice(const FloodingDevice&) = delete;
  FloodingDevice& operator=(const FloodingDevice&) = delete;

  void Flood(std::uint64_t total = 0);
  // Stops the writer and waits for it; what it wrote so far stays in `written()`.
  void Stop();
  // Waits until the writer has written all it was given, up to 10 s; false when it has not.
  bool WaitUntilWritten() const;
  std::uint64_t written() const { return written_.load(); }
  // Waits, up to 2 s, until the program's side holds as much as a pty hands over at once (4095
  // bytes), as it does at every step of a real job with a device that floods; false when not.
  bool WaitUntilFull() const;

  // The bytes a flood sends from byte `offset` on, `count` of them: every byte value in turn,
  // shifted at every 4096 bytes, so that a prefix cut short or a block skipped shows.
  static std::string FloodBytes(std::uint64_t offset, std::size_t count);

 private:
  void Write(std::uint64_t total);

  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> finished_{false};
};

// A clock for a read that floods: its tick count goes one millisecond further at every look, so a
// read that keeps an eye on its time ends after a bounded number of looks, however fast the
// device sends. Time of day and date as `base` gives them; the tick count starts at `start`.
class LookingClock final : public Clock {
 public:
  LookingClock(const Clock& base, Tick start) : base_(base), now_(start) {}
  Tick TickCount() const override { return now_.fetch_add(1) + 1; }
  TimeStyle LocalTimeStyle() const override { return base_.LocalTimeStyle(); }
  std::string TimeText(const TimeStyle& style) const override { return base_.TimeText(style); }
  std::string DateText() const override { return base_.DateText(); }
  std::int64_t UtcMilliseconds() const override { return base_.UtcMilliseconds(); }
  // The tick count now, without a look that moves it.
  Tick Peek() const { return now_.load(); }

 private:
  const Clock& base_;
  mutable std::atomic<Tick> now_;
};

}  // namespace tamarind::testing
