#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "engine/step_timer.h"

namespace tamarind::testing {

// A clock the test sets by hand: the tick count moves only when the test says so, and the time
// and date texts are whatever the test put there. It also keeps the microseconds within the
// current millisecond, which the tick count, like the platform's, leaves out.
class FakeClock final : public Clock {
 public:
  Tick now = 0;
  std::uint32_t now_us = 0;  // microseconds into millisecond `now`, 0 … 999
  std::string time_text = "12:34:56";
  std::string date_text = "12/11/26";
  TimeStyle time_style;  // what LocalTimeStyle gives; TimeText gives time_text whatever the style
  mutable int time_style_reads = 0;  // how often the engine asked for the locale's time style
  mutable int time_text_reads = 0;   // and for the time of day
  // The wall clock moves with the tick count, from this UTC time at tick 0 (2026-12-11T12:34:56Z).
  std::int64_t utc_at_tick_zero = 1'796'992'496'000;

  Tick TickCount() const override { return now; }
  TimeStyle LocalTimeStyle() const override {
    ++time_style_reads;
    return time_style;
  }
  std::string TimeText(const TimeStyle&) const override {
    ++time_text_reads;
    return time_text;
  }
  std::string DateText() const override { return date_text; }
  std::int64_t UtcMilliseconds() const override { return utc_at_tick_zero + now; }

  void Advance(Tick milliseconds) { now += milliseconds; }
  void AdvanceMicroseconds(std::uint64_t microseconds) {
    microseconds += now_us;
    now += static_cast<Tick>(microseconds / 1000);
    now_us = static_cast<std::uint32_t>(microseconds % 1000);
  }
};

// The window's 100 ms step timer on the fake clock. The core switches it through the same seam as
// the window's timer, and `Reflect` does what the window does after every handler: start the timer
// when the model says it is on but nobody started it (so the ticks then count from that later
// moment). Tick k of a timer started at time S is due at S + k·100 ms; it wakes when it is due,
// late by the jitter the test gives it, or at once when the clock is already past that. Like Qt's
// timers, a timer that has fallen more than a period behind drops the ticks it missed and goes
// on one period after that wake. Each wake sets the clock and runs the step handler.
class FakeStepTimer final : public StepTimerSwitch {
 public:
  static constexpr std::uint64_t kPeriodUs = 100'000;

  FakeStepTimer(FakeClock& clock, std::function<void()> on_tick)
      : clock_(clock), on_tick_(std::move(on_tick)) {}

  void SwitchStepTimer(bool on) override {
    if (on) Start();
    active_ = on;
  }
  void Reflect(bool model_says_on) {
    if (model_says_on && !active_) SwitchStepTimer(true);
    if (!model_says_on) active_ = false;
  }
  bool active() const { return active_; }

  // Wakes for the next tick, `late_us` microseconds after it is due, and runs the handler. False,
  // and nothing happens, while the timer is off.
  bool Tick(std::uint64_t late_us = 0) {
    if (!active_) return false;
    const std::uint64_t wake = std::max(next_us_ + late_us, SinceStart());
    clock_.now = start_ms_;
    clock_.now_us = start_us_;
    clock_.AdvanceMicroseconds(wake);
    next_us_ += kPeriodUs;
    if (next_us_ < wake) next_us_ = wake + kPeriodUs;
    on_tick_();
    return true;
  }

  // Microseconds on the fake clock since the timer was last started.
  std::uint64_t SinceStart() const {
    const std::uint64_t whole_ms = static_cast<tamarind::Tick>(clock_.now - start_ms_);
    return whole_ms * 1000 + clock_.now_us - start_us_;
  }

 private:
  void Start() {
    start_ms_ = clock_.now;
    start_us_ = clock_.now_us;
    next_us_ = kPeriodUs;
  }

  FakeClock& clock_;
  std::function<void()> on_tick_;
  bool active_ = false;
  tamarind::Tick start_ms_ = 0;
  std::uint32_t start_us_ = 0;
  std::uint64_t next_us_ = 0;  // when the next tick is due, in microseconds since the start
};

}  // namespace tamarind::testing
