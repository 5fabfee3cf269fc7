// The runner's waits on Linux: ppoll on a signalfd for SIGTERM, SIGINT and SIGHUP, and on the ports
// a step waits for answers from, with the time to the next tick as its timeout, so that a tick
// costs the one wait and a read of the monotonic clock (no system call of its own).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/unique_descriptor.h"
#include "ui/run/stop_waiter.h"

namespace tamarind {

struct StopWaiter::Platform {
  sigset_t stop_signals{};
  sigset_t previous_mask{};
  UniqueDescriptor signals;
};

StopWaiter::StopWaiter() : platform_(std::make_unique<Platform>()) {
  // Output that nobody reads any more (a pipe whose reader went) must not end the program
  // without its close sequence: a write to it then fails and the program goes on.
  ::signal(SIGPIPE, SIG_IGN);
  sigemptyset(&platform_->stop_signals);
  sigaddset(&platform_->stop_signals, SIGTERM);
  sigaddset(&platform_->stop_signals, SIGINT);
  // A closed terminal stops the program too, unless it was started to ignore that (nohup).
  struct sigaction hangup {};
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
    sigaddset(&platform_->stop_signals, SIGHUP);
  }
  platform_->signals =
      UniqueDescriptor(::signalfd(-1, &platform_->stop_signals, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!platform_->signals.valid()) {
    // Then the signals keep their default action: they end the program without its close.
    std::perror("tamarind: no signalfd for the stop signals");
    return;
  }
  // Blocked, they stay pending until the loop reads them: no handler runs in the middle of a
  // step, and a signal that comes while a step runs stops the program right after it.
  ::sigprocmask(SIG_BLOCK, &platform_->stop_signals, &platform_->previous_mask);
}

StopWaiter::~StopWaiter() {
  if (platform_->signals.valid()) ::sigprocmask(SIG_SETMASK, &platform_->previous_mask, nullptr);
}

PeriodicTimer::Time StopWaiter::Now() const {
  return std::chrono::steady_clock::now();
}

Woke StopWaiter::WaitUntil(PeriodicTimer::Time deadline) {
  return WaitForPorts(deadline, {});
}

Woke StopWaiter::WaitForPorts(PeriodicTimer::Time deadline,
                              std::span<const std::intptr_t> descriptors) {
  // The signals first, then the ports: at most thirty of them.
  std::array<pollfd, 31> set{};
  const std::size_t count = 1 + std::min(descriptors.size(), set.size() - 1);
  set[0] = {.fd = platform_->signals.get(), .events = POLLIN, .revents = 0};
  for (std::size_t i = 1; i < count; ++i) {
    set[i] = {.fd = static_cast<int>(descriptors[i - 1]), .events = POLLIN, .revents = 0};
  }
  for (;;) {
    // A deadline already past polls without waiting: a pending request still comes first.
    const auto left = std::max(std::chrono::nanoseconds::zero(), deadline - Now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{.tv_sec = static_cast<time_t>(seconds.count()),
                           .tv_nsec = static_cast<long>((left - seconds).count())};
    const int ready = ::ppoll(set.data(), count, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Woke::AtDeadline;
    if (set[0].revents != 0) {
      signalfd_siginfo taken{};
      if (::read(platform_->signals.get(), &taken, sizeof taken) == sizeof taken) {
        return Woke::StopRequested;
      }
    }
    // Bytes, a hang-up or an error: the engine's read tells which.
    for (std::size_t i = 1; i < count; ++i) {
      if (set[i].revents != 0) return Woke::PortsReady;
    }
    set[0].revents = 0;
  }
}

void StopWaiter::Stopping() {}

}  // namespace tamarind
