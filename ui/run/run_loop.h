#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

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

enum class Woke { AtDeadline, StopRequested, PortsReady };

// What the runner's loop waits with: the monotonic clock, and a wait until a moment on it that a
// request to stop the program cuts short (StopWaiter on the real system, a fake in tests).
class Waiting {
 public:
  virtual PeriodicTimer::Time Now() const = 0;
  // Blocks until `deadline`, or returns StopRequested at once while a request not yet taken is
  // pending (each request is taken once). A deadline already past returns at once.
  virtual Woke WaitUntil(PeriodicTimer::Time deadline) = 0;
  // WaitUntil, cut short as well (PortsReady) once one of the ports' `descriptors` has bytes or
  // has hung up. A stop request comes first. Where ports cannot be waited on, the wait lasts at
  // most kPortLookPeriod and then says PortsReady, so that the ports are read that often.
  virtual Woke WaitForPorts(PeriodicTimer::Time deadline,
                            std::span<const std::intptr_t> descriptors);

  static constexpr std::chrono::milliseconds kPortLookPeriod{1};

 protected:
  ~Waiting() = default;
};

// The runner's event loop: the window's two timers (the poll timer, the step timer) without a
// window, and the ports a step waits for answers from. Each wait lasts until the earlier of the
// two timers is due or a watched port has bytes; a stop request runs its handler at once.
// Single-threaded: the handlers run on the thread that calls Run and may switch the timers and
// quit.
class RunLoop {
 public:
  // The ports a step waits for answers from: their descriptors, or `now` when the step can
  // end without waiting.
  struct Watched {
    std::vector<std::intptr_t> descriptors;
    bool now = false;
  };

  struct Handlers {
    std::function<void()> poll_tick;
    std::function<void()> step_tick;
    std::function<void()> stop_requested;
  };
  // Ports to wait on as well: `watched` is asked before each wait; a port that has bytes (or
  // `now`) runs `ports_ready` before any timer that is due.
  struct PortHandlers {
    std::function<Watched()> watched;
    std::function<void()> ports_ready;
  };
  void WatchPorts(PortHandlers handlers) { ports_ = std::move(handlers); }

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
  PortHandlers ports_;
  bool quit_ = false;
  int status_ = 0;
};

}  // namespace tamarind
