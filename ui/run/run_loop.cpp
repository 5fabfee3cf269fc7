#include "ui/run/run_loop.h"

#include <algorithm>
#include <array>

namespace tamarind {

void PeriodicTimer::Switch(bool switch_on, Time now) {
  if (switch_on) next = now + period;
  on = switch_on;
}

void PeriodicTimer::Ticked(Time now) {
  next += period;
  if (next <= now) next = now + period;
}

RunLoop::RunLoop(Waiting& waiting, std::chrono::milliseconds poll_period,
                 std::chrono::milliseconds step_period)
    : waiting_(waiting), poll_{.period = poll_period}, step_{.period = step_period} {}

void RunLoop::SwitchPollTimer(bool on) {
  poll_.Switch(on, waiting_.Now());
}

void RunLoop::SwitchStepTimer(bool on) {
  step_.Switch(on, waiting_.Now());
}

void RunLoop::Quit(int status) {
  quit_ = true;
  status_ = status;
}

Woke Waiting::WaitForPorts(PeriodicTimer::Time deadline, std::span<const std::intptr_t>) {
  const PeriodicTimer::Time look = Now() + kPortLookPeriod;
  if (deadline <= look) return WaitUntil(deadline);
  const Woke woke = WaitUntil(look);
  return woke == Woke::AtDeadline ? Woke::PortsReady : woke;
}

int RunLoop::Run(const Handlers& handlers) {
  quit_ = false;
  while (!quit_) {
    // With neither timer on only a stop request can come; wait for it a long while at a time.
    PeriodicTimer::Time deadline = waiting_.Now() + std::chrono::hours(1);
    if (poll_.on) deadline = std::min(deadline, poll_.next);
    if (step_.on) deadline = std::min(deadline, step_.next);
    const Watched watched = ports_.watched ? ports_.watched() : Watched{};
    Woke woke = Woke::PortsReady;
    if (!watched.now) {
      woke = watched.descriptors.empty() ? waiting_.WaitUntil(deadline)
                                         : waiting_.WaitForPorts(deadline, watched.descriptors);
    }
    if (woke == Woke::StopRequested) {
      handlers.stop_requested();
      continue;
    }
    // The ports first, then whichever timer is due: a port that keeps sending cannot hold the
    // step tick (the time-out) back.
    if (woke == Woke::PortsReady && ports_.ports_ready) ports_.ports_ready();
    const PeriodicTimer::Time now = waiting_.Now();
    // Both due: the one that fell due first ticks first. Either handler may switch the other
    // timer or quit.
    const bool step_first = !poll_.on || (step_.on && step_.next <= poll_.next);
    for (PeriodicTimer* timer :
         step_first ? std::array{&step_, &poll_} : std::array{&poll_, &step_}) {
      if (quit_ || !timer->on || timer->next > now) continue;
      timer->Ticked(now);
      (timer == &step_ ? handlers.step_tick : handlers.poll_tick)();
    }
  }
  return status_;
}

}  // namespace tamarind
