// The runner's waits on Windows: one wait on two objects, a waitable timer set to the next tick
// and an event that the console's control handler sets, so that no window or message queue is
// needed. The control handler runs on a thread of its own that the system starts; it only sets
// the event (and, for a console that is being closed, waits until the close sequence ran).
#include <windows.h>

#include <algorithm>

#include "ui/run/stop_waiter.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tamarind {
namespace {

HANDLE stop_requested = nullptr;  // auto-reset: each wait that finds it set takes it
HANDLE stopping = nullptr;        // manual reset: set once the close sequence ran

// The system ends the program as soon as this returns for a console that closes, for logoff and
// for shutdown (and after about five seconds whatever it does): wait for the close sequence.
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(stop_requested);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(stop_requested);
      WaitForSingleObject(stopping, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

struct StopWaiter::Platform {
  HANDLE timer = nullptr;
};

StopWaiter::StopWaiter() : platform_(std::make_unique<Platform>()) {
  stop_requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  stopping = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // High resolution where the system has it (Windows 10 1803 on), else the plain timer, which
  // wakes on the system's timer interrupt.
  platform_->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            TIMER_ALL_ACCESS);
  if (platform_->timer == nullptr) {
    platform_->timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopWaiter::~StopWaiter() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  Stopping();
  if (platform_->timer != nullptr) CloseHandle(platform_->timer);
}

PeriodicTimer::Time StopWaiter::Now() const {
  return std::chrono::steady_clock::now();
}

Woke StopWaiter::WaitUntil(PeriodicTimer::Time deadline) {
  const auto left = std::max(std::chrono::nanoseconds::zero(), deadline - Now());
  // Negative: relative, in 100 ns intervals.
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(left.count() / 100);
  if (platform_->timer == nullptr ||
      !SetWaitableTimer(platform_->timer, &due, 0, nullptr, nullptr, FALSE)) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return WaitForSingleObject(stop_requested, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0
               ? Woke::StopRequested
               : Woke::AtDeadline;
  }
  const HANDLE objects[] = {stop_requested, platform_->timer};
  return WaitForMultipleObjects(2, objects, FALSE, INFINITE) == WAIT_OBJECT_0 ? Woke::StopRequested
                                                                              : Woke::AtDeadline;
}

Woke StopWaiter::WaitForPorts(PeriodicTimer::Time deadline,
                              std::span<const std::intptr_t> descriptors) {
  // A comm handle opened without overlapping signals nothing a wait could take: the ports are
  // read every look period instead, on the high-resolution waitable timer.
  return Waiting::WaitForPorts(deadline, descriptors);
}

void StopWaiter::Stopping() {
  SetEvent(stopping);
}

}  // namespace tamarind
