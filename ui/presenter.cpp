#include "ui/presenter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/file_names.h"
#include "engine/run_control.h"
#include "engine/startup_and_close.h"
#include "ui/handler_error.h"
#include "ui/window_texts.h"

namespace tamarind {
namespace {

// Sets `change` and remembers it as shown when `now` differs from what was shown last.
template <typename Value>
void NoteChange(std::optional<Value>& shown, const Value& now, std::optional<Value>& change) {
  if (shown == now) return;
  shown = now;
  change = now;
}

}  // namespace

namespace {

std::string WorkingFolder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

}  // namespace

Presenter::Presenter(Model& model, StepTimerSwitch& step_timer, ProgramOptions options,
                     ProblemReporter::LineSink sink, std::string program)
    : model_(model),
      step_timer_(step_timer),
      options_(options),
      reporter_(std::move(sink)),
      ports_shown_(kPortCount),
      job_wait_(options_.exit_after_job, options_.wait_limit_seconds),
      watch_(std::move(program), WorkingFolder()) {
  model_.timers.step_switch = this;
  model_.reports.Ask(options_.junit_path, options_.records_path);
}

Presenter::~Presenter() {
  if (model_.timers.step_switch == this) model_.timers.step_switch = nullptr;
}

PresenterChanges Presenter::Start() {
  // The reporter then says each port that cannot be used, and why, with the other problems.
  job_wait_.Started(model_.clock->TickCount());
  return RunHandler([this] { RunStartupSequence(model_); });
}

PresenterChanges Presenter::PollTick() {
  // A writer that keeps the job file open makes every poll fail alike, all night if need be:
  // said once when the polls start failing, and once when they stop, with the box closed.
  const std::optional<std::string> error = RunCatchingError([this] { OnPollTick(model_); });
  if (error && error == poll_error_) {
    PresenterChanges changes = Finish(std::nullopt);
    SayWaitingForJob(changes);
    return changes;
  }
  const std::optional<std::string> ended = std::exchange(poll_error_, error);
  PresenterChanges changes = Finish(error);
  if (ended) changes.error_ended = ErrorBoxText(*ended);
  if (ended && !error) {
    reporter_.Say(std::string(kJobFileName) + " can be opened again" +
                  (model_.timers.step_enabled ? ": its job runs" : ""));
  }
  SayWaitingForJob(changes);
  return changes;
}

PresenterChanges Presenter::StepTick() {
  return RunStepHandler([this] { OnStepTick(model_); });
}

PresenterChanges Presenter::AnswersIn() {
  return RunStepHandler([this] { OnAnswersIn(model_); });
}

PresenterChanges Presenter::RunStepHandler(const std::function<void()>& handler) {
  // The handler took a step when it moved the due time on (or ended the job): how late its lines
  // went out is measured against that step's time on the step timer's grid.
  const bool running = model_.timers.step_enabled;
  const Tick due = model_.job.next_step_due;
  const std::int64_t completed = model_.job.jobs_completed;
  const std::optional<std::string> error = RunCatchingError(handler);
  std::optional<std::int64_t> late_ms;
  if (running && (model_.job.next_step_due != due || model_.job.jobs_completed != completed)) {
    late_ms = static_cast<std::int32_t>(model_.clock->TickCount() - model_.timers.step_tick_time);
  }
  return Finish(error, late_ms);
}

AnswerWatch Presenter::WatchedAnswers() const {
  return tamarind::WatchedAnswers(model_);
}

CloseDecision::Outcome Presenter::Close(CloseAsker asker) {
  CloseDecision::Outcome outcome = close_decision_.Close(model_, asker);
  if (!outcome.error) return outcome;
  outcome.error = reporter_.ReportError(*outcome.error);
  if (outcome.close) reporter_.Say(outcome.ending_unsaved);
  return outcome;
}

PresenterChanges Presenter::RunHandler(const std::function<void()>& handler) {
  // The handler runs to its end or to its error; the front end shows the error once its widgets
  // show what the handler left.
  return Finish(RunCatchingError(handler));
}

PresenterChanges Presenter::Finish(const std::optional<std::string>& error,
                                   std::optional<std::int64_t> step_late_ms) {
  PresenterChanges changes = Refresh();
  if (error) changes.error = reporter_.ReportError(*error);
  std::optional<bool> job_succeeded;
  if (model_.job.jobs_completed != jobs_completed_seen_) {
    jobs_completed_seen_ = model_.job.jobs_completed;
    changes.job_completed = true;
    reporter_.ReportCheckedLinesNotSent(model_);
    changes.job_losses = reporter_.ReportJobLosses(model_);
    changes.close_after_job = options_.exit_after_job;
    job_succeeded = ExitStatusAfterJob(model_) == kExitChecksPassed;
  }
  if (watch_.Watched()) {
    std::array<std::string, kPortCount> descriptions;
    for (const PortSlot& slot : model_.ports.slots) {
      descriptions[static_cast<std::size_t>(slot.number - 1)] = ViewOf(slot).description;
    }
    watch_.Publish(model_, descriptions, step_late_ms, job_succeeded);
  }
  return changes;
}

PresenterChanges Presenter::Refresh() {
  PresenterChanges changes;
  // Said in the order they happened, before the problems they leave.
  changes.port_events = reporter_.ReportPortEvents(model_);
  RefreshPorts(changes);
  NoteChange(last_sent_shown_, model_.job.last_sent_line, changes.last_sent);
  const RecordsShown::Update records = records_shown_.Take(model_.records);
  if (records.clear || records.first_new < model_.records.lines.Count()) changes.records = records;
  NoteChange(send_interval_shown_, model_.typed.send_interval, changes.send_interval);
  NoteChange(repeat_count_shown_, model_.typed.repeat_count, changes.repeat_count);
  NoteChange(send_interval_editable_shown_, model_.typed.send_interval_editable,
             changes.send_interval_editable);
  if (model_.timers.poll_enabled != poll_timer_on_) {
    poll_timer_on_ = model_.timers.poll_enabled;
    changes.poll_timer_on = poll_timer_on_;
  }
  if (model_.timers.step_enabled != step_timer_on_) {
    step_timer_on_ = model_.timers.step_enabled;
    changes.step_timer_on = step_timer_on_;
  }
  RefreshProblems(changes);
  RefreshProgress(changes);
  std::string caption = WindowCaption(model_, has_problems_);
  if (caption != caption_shown_) {
    caption_shown_ = caption;
    changes.caption = std::move(caption);
  }
  return changes;
}

PortView Presenter::ViewOf(const PortSlot& slot) const {
  return {slot.number,       slot.name,         slot.settings.text(),
          slot.availability, PortToolTip(slot), NameLabelColourOf(model_, slot)};
}

void Presenter::RefreshPorts(PresenterChanges& changes) {
  // Runs at every tick: a front end touches a label only when what it shows has changed, since
  // restyling one repaints it, and repainting sixty labels ten times a second costs far more than
  // the job itself.
  for (const PortSlot& slot : model_.ports.slots) {
    PortShown& shown = ports_shown_[static_cast<std::size_t>(slot.number - 1)];
    const NameLabelColour colour = NameLabelColourOf(model_, slot);
    const bool text_changed = !shown.valid || shown.availability != slot.availability ||
                              shown.settings != slot.settings.text() ||
                              shown.device != slot.device || shown.lost != slot.loss.lost ||
                              shown.times_lost != slot.loss.times_lost;
    const bool colour_changed = !shown.valid || shown.colour != colour;
    if (!text_changed && !colour_changed) continue;
    shown = {true,   slot.availability, slot.settings.text(), slot.device,
             colour, slot.loss.lost,    slot.loss.times_lost};
    changes.ports.push_back({ViewOf(slot), text_changed, colour_changed});
  }
}

void Presenter::RefreshProblems(PresenterChanges& changes) {
  // Shown without blocking: a mark in the caption while there is a problem, the details where the
  // front end keeps them; the reporter says them as lines too.
  std::optional<std::string> changed = reporter_.ReportProblems(model_);
  if (!changed) return;
  has_problems_ = !changed->empty();
  changes.problems = std::move(changed);
}

void Presenter::SayWaitingForJob(PresenterChanges& changes) {
  const bool job_taken = model_.timers.step_enabled || model_.job.jobs_completed > 0;
  const std::optional<std::string> line = job_wait_.AfterPoll(job_taken, model_.clock->TickCount());
  if (!line) return;
  reporter_.Say(*line);
  if (job_wait_.LimitReached()) changes.close_after_job = true;
}

void Presenter::RefreshProgress(PresenterChanges& changes) {
  std::optional<JobProgress> now = ProgressOf(model_);
  // A pass ended when the next one is under way, or when the job ended after it (completed; a
  // job is never abandoned while the program runs).
  if (progress_shown_ && (now ? now->pass > progress_shown_->pass : true)) {
    changes.pass_ended = AtPassEnd(model_, *progress_shown_);
  }
  if (now != progress_shown_) {
    progress_shown_ = now;
    changes.progress = std::move(now);
  }
}

void Presenter::SendIntervalTyped(std::string text) {
  model_.typed.send_interval = std::move(text);
  send_interval_shown_ = model_.typed.send_interval;
}

void Presenter::RepeatCountTyped(std::string text) {
  model_.typed.repeat_count = std::move(text);
  repeat_count_shown_ = model_.typed.repeat_count;
}

int Presenter::ExitStatus() const {
  if (options_.exit_after_job) return ExitStatusAfterJob(model_);
  if (job_wait_.LimitReached()) return kExitJobNotRun;
  return close_decision_.EndedUnsaved() ? kExitSettingsNotSaved : kExitChecksPassed;
}

void Presenter::SwitchStepTimer(bool on) {
  step_timer_on_ = on;
  step_timer_.SwitchStepTimer(on);
}

}  // namespace tamarind
