#pragma once

#include <chrono>
#include <functional>

namespace tamarind {

// A timer as the window's toolkit runs one: once switched on, it ticks every period counted from
// that moment; a tick that wakes late does not move the later ones, and a timer that fell more
// than a period behind (the program was busy) drops the ticks it missed and goes on one period
// after the late one.
struct PeriodicTimer {
  using Time = std::chrono::steady_clock::time_point;

  std::chrono::nanoseconds period;
  bool on = false;
  Time next{};  // when it is due, while on

  void Switch(bool switch_on, Time now);
  // After a tick that ran at `now`.
  void Ticked(Time now);
};

enum class Woke { AtDeadline, StopRequested };

// What the runner's loop waits with: the monotonic clock, and a wait until a moment on it that a
// request to stop the program cuts short (StopWaiter on the real system, a fake in tests).
class Waiting {
 public:
  virtual PeriodicTimer::Time Now() const = 0;
  // Blocks until `deadline`, or returns StopRequested at once while a request not yet taken is
  // pending (each request is taken once). A deadline already past returns at once.
  virtual Woke WaitUntil(PeriodicTimer::Time deadline) = 0;

 protected:
  ~Waiting() = default;
};

// The runner's event loop: the window's two timers (the poll timer, the step timer) without a
// window. Each wait lasts until the earlier of the two timers is due, so a wake is always a tick
// of one of them; a stop request runs its handler at once. Single-threaded: the handlers run on
// the thread that calls Run and may switch the timers and quit.
class RunLoop {
 public:
  struct Handlers {
    std::function<void()> poll_tick;
    std::function<void()> step_tick;
    std::function<void()> stop_requested;
  };

  RunLoop(Waiting& waiting, std::chrono::milliseconds poll_period,
          std::chrono::milliseconds step_period);

  void SwitchPollTimer(bool on);
  void SwitchStepTimer(bool on);
  bool PollTimerOn() const { return poll_.on; }
  bool StepTimerOn() const { return step_.on; }

  // Runs the handlers as their timers fall due and stop requests come, until one of them calls
  // Quit; returns the status it gave.
  int Run(const Handlers& handlers);
  void Quit(int status);

 private:
  Waiting& waiting_;
  PeriodicTimer poll_;
  PeriodicTimer step_;
  bool quit_ = false;
  int status_ = 0;
};

}  // namespace tamarind
