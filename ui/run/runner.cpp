#include "ui/run/runner.h"

#include <string>
#include <utility>

#include "engine/run_control.h"
#include "ports/port_readiness.h"
#include "ui/close_decision.h"

namespace tamarind {

Runner::Runner(Model& model, Waiting& waiting, const ProgramOptions& options, LineSink output,
               LineSink problems, std::function<void()> stopping)
    : model_(model),
      loop_(waiting, std::chrono::milliseconds(kPollPeriodMs),
            std::chrono::milliseconds(kStepPeriodMs)),
      presenter_(model, *this, options, std::move(problems), "tamarind-run"),
      output_(std::move(output)),
      stopping_(std::move(stopping)) {}

int Runner::Run() {
  // The poll timer counts from the program's start, as the window's does from its building: a
  // start-up that waits for slow ports does not push the first poll back by as long.
  loop_.SwitchPollTimer(true);
  Apply(presenter_.Start());
  loop_.WatchPorts({.watched = [this] { return Watched(); },
                    .ports_ready = [this] { Apply(presenter_.AnswersIn()); }});
  return loop_.Run({.poll_tick = [this] { Apply(presenter_.PollTick()); },
                    .step_tick = [this] { Apply(presenter_.StepTick()); },
                    .stop_requested = [this] { Close(); }});
}

RunLoop::Watched Runner::Watched() const {
  const AnswerWatch watch = presenter_.WatchedAnswers();
  RunLoop::Watched watched;
  watched.now = watch.now;
  for (const PortHandle port : watch.ports) {
    watched.descriptors.push_back(ReadinessDescriptor(port));
  }
  return watched;
}

void Runner::SwitchStepTimer(bool on) {
  // A step that ends when its answers are in starts the running timer afresh: no new job.
  if (on && !loop_.StepTimerOn()) job_started_ = true;
  loop_.SwitchStepTimer(on);
}

void Runner::Apply(const PresenterChanges& changes) {
  for (const PortChange& port : changes.ports) {
    if (port.text_changed) output_(port.view.description);
  }
  // The step timer was switched by the engine itself at the moment the job started or ended;
  // switched again here it would start its grid afresh.
  if (changes.step_timer_on && *changes.step_timer_on != loop_.StepTimerOn()) {
    loop_.SwitchStepTimer(*changes.step_timer_on);
  }
  if (job_started_) {
    job_started_ = false;
    ++jobs_started_;
    output_("job " + std::to_string(jobs_started_) + " started");
  }
  // Switched again while on, it would start its period afresh.
  if (changes.poll_timer_on && *changes.poll_timer_on != loop_.PollTimerOn()) {
    loop_.SwitchPollTimer(*changes.poll_timer_on);
  }
  progress_.Apply(changes, jobs_started_, model_.clock->TickCount());
  if (changes.job_completed) {
    SayJobEnded();
    if (changes.close_after_job) Close();
  } else if (changes.close_after_job) {
    Close();  // the wait limit passed with no job
  }
}

void Runner::SayJobEnded() {
  std::string line = "job " + std::to_string(jobs_started_) + " ended: ";
  const JobChecks& checks = model_.checks;
  if (!model_.job.last_job_reached_a_device) {
    line += "no line reached a device";
  } else if (!checks.Asked()) {
    line += "no checks";
  } else {
    line += std::to_string(checks.Checked()) + " checked, " +
            std::to_string(checks.Checked() - checks.Failed()) + " passed, " +
            std::to_string(checks.Failed()) + " failed";
  }
  output_(line);
}

void Runner::Close() {
  // Nobody is there to be asked again: a close whose save fails has said why and that it ends
  // without saving (exit status kExitSettingsNotSaved), as a stop signal does to the window.
  presenter_.Close(CloseAsker::NobodyToAsk);
  stopping_();
  loop_.Quit(presenter_.ExitStatus());
}

}  // namespace tamarind
