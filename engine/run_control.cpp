#include "engine/run_control.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/text_to_int.h"
#include "engine/job.h"
#include "engine/receive_step.h"
#include "engine/send_step.h"
#include "engine/startup_and_close.h"

namespace tamarind {
namespace {

constexpr auto kStepPeriod = static_cast<Tick>(kStepPeriodMs);

// The step timer is switched in the model and, at once, in the front end: its ticks count from
// the moment it is started, and its grid starts at the tick count `now` read then.
void StartStepTimer(JobTimers& timers, Tick now) {
  timers.step_enabled = true;
  timers.step_tick_time = now;
  timers.step_tick_read = now;
  if (timers.step_switch != nullptr) timers.step_switch->SwitchStepTimer(true);
}

void StopStepTimer(JobTimers& timers) {
  timers.step_enabled = false;
  if (timers.step_switch != nullptr) timers.step_switch->SwitchStepTimer(false);
}

// This tick's time on the step timer's own grid: one period after the last tick, or as many whole
// periods as have passed when the timer dropped ticks because the program was busy for longer
// than a period. A tick that wakes some milliseconds late, or a timer whose period is not exactly
// 100 ms, therefore never moves a step by a whole tick.
Tick StepTickTime(JobTimers& timers, Tick now) {
  const Tick periods = std::max<Tick>(1, (now - timers.step_tick_read) / kStepPeriod);
  timers.step_tick_time += periods * kStepPeriod;
  timers.step_tick_read = now;
  return timers.step_tick_time;
}

void CompleteJob(Model& model) {
  RunningJob& job = model.job;
  model.timers.poll_enabled = true;
  StopStepTimer(model.timers);
  model.typed.send_interval_editable = true;
  // A port stays open from its first line to here, unless its device was lost: an open or a lost
  // one means some line went out.
  job.last_job_reached_a_device = std::ranges::any_of(model.ports.slots, [](const PortSlot& slot) {
    return !slot.handle.IsNoPort() || slot.loss.times_lost > 0;
  });
  for (PortSlot& slot : model.ports.slots) slot.handle = ClosePort(slot.handle);
  // Complete before the job file is emptied: whoever sees the empty file finds its verdicts, its
  // report, and the log with the empty line that ends the job.
  model.checks.Finish();
  model.reports.FinishJob(model.checks);
  AppendJobLog(model.log, "");
  // Emptied, never deleted: the empty file tells the job's writer that the job is done; only while
  // it is still the job that ran, and not under a writer that holds it open.
  job.file.HandBack();
  job.last_sent_line = kIdleLastSentLine;
  ++job.jobs_completed;
}

// At the end of a pass, with the repeat count read as it is typed now.
bool JobComplete(RunningJob& job, const TypedSettings& typed) {
  job.repeat_count = TextToInt(typed.repeat_count);
  // Compared in 64 bits: a repeat count of 2147483647 asks for that many passes more, not none.
  return std::int64_t{job.pass_count} >= std::int64_t{job.repeat_count} + 1;
}

void Receive(Model& model) {
  // The answers still awaited get their last look: what came until now is theirs.
  model.awaited.Look(model.ports, model.clock->TickCount());
  ReceiveAllPorts(model.ports, model.job, *model.clock, model.records, model.log, model.checks,
                  model.reports, &model.awaited);
}

// The send step, and for the reports the moment its lines were written and the ports found gone
// or back by it.
void Send(Model& model) {
  SendAllPorts(model.ports, model.job);
  const Tick written = model.clock->TickCount();
  model.reports.LinesWritten(written);
  model.awaited.StartStep(model.ports, model.job, model.checks, written);
  model.reports.AddPortEvents(*model.clock, model.ports.events);
  model.reports.FinishStep(model.checks);
}

// A due step: every answer recorded, then the next lines sent, the next pass started, or the job
// completed.
void RunStep(Model& model) {
  RunningJob& job = model.job;
  Receive(model);
  job.step_count += 1;

  if (AllQueuesEmpty(job)) {
    job.pass_count += 1;
    if (JobComplete(job, model.typed)) {
      CompleteJob(model);
      return;
    }
    job.step_count = 0;
    // Every pass is distributed from the job as loaded at its start.
    DistributeJob(job);
  }
  Send(model);
}

}  // namespace

void OnPollTick(Model& model) {
  if (!model.timers.poll_enabled) return;
  // No job before the settings are read and the ports probed: the job file keeps its lines.
  if (!FinishStartup(model)) return;
  RunningJob& job = model.job;
  // A job file that did not change since it held nothing to run is not read again.
  if (!LoadJob(job)) return;
  DistributeJob(job);
  if (AllQueuesEmpty(job)) {
    job.file.NothingToRun();
    return;
  }

  ClearRecords(model.records);
  model.timers.poll_enabled = false;
  // On before the first send, which takes its time: the grid and the due time start together.
  const Tick now = model.clock->TickCount();
  StartStepTimer(model.timers, now);
  model.typed.send_interval_editable = false;
  // The first step is due by the interval as typed, before the lower limit is applied.
  job.send_interval_ms = TextToInt(model.typed.send_interval);
  job.next_step_due = static_cast<Tick>(job.send_interval_ms) + now;
  job.step_count = 0;
  job.pass_count = 0;
  if (job.send_interval_ms < kMinimumIntervalMs) {
    job.send_interval_ms = kMinimumIntervalMs;
    model.typed.send_interval = std::to_string(kMinimumIntervalMs);
  }
  job.time_style = model.clock->LocalTimeStyle();
  model.log.raised_in_job = false;  // a new job raises a log failure again
  model.checks.KeepAnswers(model.reports.JUnitAsked());
  model.checks.Start(job.as_loaded, job.send_interval_ms);
  model.awaited.Reset();
  ForgetLosses(model.ports);
  job.file.Started();
  Send(model);
}

void OnStepTick(Model& model) {
  if (!model.timers.step_enabled) return;
  RunningJob& job = model.job;
  const Tick tick = StepTickTime(model.timers, model.clock->TickCount());
  const auto interval = static_cast<Tick>(job.send_interval_ms);
  // Unsigned and wrapping: not due while the due time is at most the interval ahead of this tick.
  if (static_cast<Tick>(job.next_step_due - tick) < interval) return;
  job.next_step_due = tick + interval;
  RunStep(model);
}

AnswerWatch WatchedAnswers(const Model& model) {
  if (!model.timers.step_enabled) return {};
  return {.ports = model.awaited.Watched(model.ports), .now = model.awaited.StepDone()};
}

void OnAnswersIn(Model& model) {
  if (!model.timers.step_enabled) return;
  const Tick now = model.clock->TickCount();
  model.awaited.Look(model.ports, now);
  if (!model.awaited.StepDone()) return;
  // The step ends now, off the grid: the step timer starts afresh from here, as at a job's
  // start, so that a next step that lasts its interval does so from this moment.
  StartStepTimer(model.timers, now);
  model.job.next_step_due = now + static_cast<Tick>(model.job.send_interval_ms);
  RunStep(model);
}

}  // namespace tamarind
