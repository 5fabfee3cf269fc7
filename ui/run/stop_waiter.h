#pragma once

#include <memory>

#include "ui/run/run_loop.h"

namespace tamarind {

// The runner's waits on the real system: the monotonic clock (std::chrono::steady_clock), and
// the requests to stop the program. Linux: SIGTERM and SIGINT, blocked and read through a
// signalfd (and SIGPIPE is ignored); Windows: Ctrl+C, Ctrl+Break, the closing of the console,
// logoff and shutdown, told by a console control handler. Nothing else wakes a wait, and every
// handler of the runner runs on the waiting thread, between two waits. One per program, made before
// any other thread.
class StopWaiter final : public Waiting {
 public:
  StopWaiter();
  ~StopWaiter();
  StopWaiter(const StopWaiter&) = delete;
  StopWaiter& operator=(const StopWaiter&) = delete;

  PeriodicTimer::Time Now() const override;
  Woke WaitUntil(PeriodicTimer::Time deadline) override;
  // Linux: the ports' descriptors in the same ppoll. Windows: the look period of Waiting.
  Woke WaitForPorts(PeriodicTimer::Time deadline,
                    std::span<const std::intptr_t> descriptors) override;

  // The program ran its close sequence and is about to end: a console that is being closed may
  // go now (Windows gives a program only a few seconds then and ends it when the handler returns).
  void Stopping();

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
};

}  // namespace tamarind
