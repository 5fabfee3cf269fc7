#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/clock.h"

namespace tamarind {

// The most of one answer (the bytes one port gave in one step) that is kept. Large enough for a
// device's firmware dump of a few MiB; small enough that thirty ports' answers, and the records
// kept of them, cannot exhaust memory. Bytes beyond it are still read, so the device is drained,
// and dropped; the read says how many (PortRead::dropped).
inline constexpr std::size_t kAnswerKeptBytes = std::size_t{4} << 20;

// How long one step's read of all its ports may go on reading ports that keep sending. A real
// line at any baud rate delivers far less than the cap in that time, so this only stops a device
// that floods (a pty, a program on the other side): what it sends after that waits for the next
// step. Short enough that a step is never late by more than this.
inline constexpr Tick kStepReadMs = 50;

// How far one step's read of its ports goes: each port's answer is kept up to `kept_bytes`, and
// ports that go on sending are read, what passes the cap dropped, until `until` on `clock`. Every
// port with bytes waiting is read at least once, however late.
struct ReadLimit {
  const Clock* clock = nullptr;
  Tick until = 0;
  std::size_t kept_bytes = kAnswerKeptBytes;
  // A port that has sent more than a pty hands over at once in this read is waited for this long
  // before it counts as quiet: bytes queued behind a full line discipline move up only a moment
  // after it was read, and a device that floods refills it.
  int refill_wait_ms = 50;

  // The limit of a read that starts now on `clock`.
  static ReadLimit From(const Clock& clock) {
    return {&clock, static_cast<Tick>(clock.TickCount() + kStepReadMs), kAnswerKeptBytes, 50};
  }
  // The time is up (the tick count wraps: compared as a difference).
  bool TimeIsUp() const { return static_cast<Tick>(clock->TickCount() - until) < 0x8000'0000u; }
  // Milliseconds left until `until`, 0 once it has passed.
  int MillisecondsLeft() const {
    if (TimeIsUp()) return 0;
    return static_cast<int>(static_cast<Tick>(until - clock->TickCount()));
  }
  // Keeps of `count` bytes at `data` what still fits in `buffer`, and counts the rest as dropped.
  void Keep(std::string& buffer, const char* data, std::size_t count,
            std::uint64_t& dropped) const {
    const std::size_t room = buffer.size() < kept_bytes ? kept_bytes - buffer.size() : 0;
    const std::size_t kept = count < room ? count : room;
    buffer.append(data, kept);
    dropped += count - kept;
  }
};

}  // namespace tamarind
