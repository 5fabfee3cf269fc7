#include "engine/run_control.h"

#include <algorithm>
#include <cstdint>

#include "base/text_to_int.h"
#include "engine/job.h"
#include "engine/job_log.h"
#include "engine/receive_step.h"
#include "engine/records_box.h"
#include "engine/send_step.h"
#include "engine/startup_and_close.h"

namespace tamarind {
namespace {

constexpr auto kStepPeriod = static_cast<Tick>(kStepPeriodMs);

// The step timer is switched in the model and, at once, in the window: its ticks count from the
// moment it is started, and its grid starts at the tick count `now` read then.
void StartStepTimer(Model& model, Tick now) {
  model.step_timer_enabled = true;
  model.step_tick_time = now;
  model.step_tick_read = now;
  if (model.step_timer != nullptr) model.step_timer->SwitchStepTimer(true);
}

void StopStepTimer(Model& model) {
  model.step_timer_enabled = false;
  if (model.step_timer != nullptr) model.step_timer->SwitchStepTimer(false);
}

// This tick's time on the step timer's own grid: one period after the last tick, or as many whole
// periods as have passed when the timer dropped ticks because the program was busy for longer
// than a period. A tick that wakes some milliseconds late, or a timer whose period is not exactly
// 100 ms, therefore never moves a step by a whole tick.
Tick StepTickTime(Model& model, Tick now) {
  const Tick periods = std::max<Tick>(1, (now - model.step_tick_read) / kStepPeriod);
  model.step_tick_time += periods * kStepPeriod;
  model.step_tick_read = now;
  return model.step_tick_time;
}

void CompleteJob(Model& model) {
  model.poll_timer_enabled = true;
  StopStepTimer(model);
  model.EdTm_enabled = true;
  // A port stays open from its first line to here: an open one means some line went out.
  model.last_job_reached_a_device = std::ranges::any_of(
      model.slots, [](const PortSlot& slot) { return !slot.handle.IsNoPort(); });
  for (PortSlot& slot : model.slots) slot.handle = ClosePort(slot.handle);
  // Complete before the job file is emptied: whoever sees the empty file finds its verdicts.
  model.checks.Finish();
  // Emptied, never deleted: the empty file tells the job's writer that the job is done; only while
  // it is still the job that ran, and not under a writer that holds it open.
  model.job_file.HandBack();
  AppendJobLog(model, "");
  model.EdTx = kEdTxIdle;
  ++model.jobs_completed;
}

bool JobComplete(const Model& model) {
  // Compared in 64 bits: a repeat count of 2147483647 asks for that many passes more, not none.
  return std::int64_t{model.pass_count} >= std::int64_t{TextToInt(model.EdCnt)} + 1;
}

}  // namespace

void OnPollTick(Model& model) {
  if (!model.poll_timer_enabled) return;
  // No job before the settings are read and the ports probed: the job file keeps its lines.
  if (!FinishStartup(model)) return;
  LoadJob(model);
  DistributeJob(model);
  if (AllQueuesEmpty(model)) return;

  ClearRecords(model);
  model.poll_timer_enabled = false;
  // On before the first send, which takes its time: the grid and the due time start together.
  const Tick now = model.clock->TickCount();
  StartStepTimer(model, now);
  model.EdTm_enabled = false;
  // The first step is due by the interval as typed, before the lower limit is applied.
  model.next_step_due = static_cast<Tick>(TextToInt(model.EdTm)) + now;
  model.step_count = 0;
  model.pass_count = 0;
  if (TextToInt(model.EdTm) < kMinimumIntervalMs) model.EdTm = "200";
  model.log.raised_in_job = false;  // a new job raises a log failure again
  model.checks.Start(model.job_buffer);
  model.job_file.Started();
  SendAllPorts(model);
}

void OnStepTick(Model& model) {
  if (!model.step_timer_enabled) return;
  const Tick tick = StepTickTime(model, model.clock->TickCount());
  const auto interval = static_cast<Tick>(TextToInt(model.EdTm));
  // Unsigned and wrapping: not due while the due time is at most the interval ahead of this tick.
  if (static_cast<Tick>(model.next_step_due - tick) < interval) return;
  model.next_step_due = tick + interval;

  ReceiveAllPorts(model);
  model.step_count += 1;

  if (AllQueuesEmpty(model)) {
    model.pass_count += 1;
    if (JobComplete(model)) {
      CompleteJob(model);
      return;
    }
    model.step_count = 0;
    // Every pass is distributed from the job as loaded at its start.
    DistributeJob(model);
  }
  SendAllPorts(model);
}

}  // namespace tamarind
