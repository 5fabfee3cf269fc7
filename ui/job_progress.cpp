#include "ui/job_progress.h"

#include <algorithm>

#include "base/text_to_int.h"

namespace tamarind {

namespace {

// The passes as the repeat count stands now (it is read again at the end of every pass), the
// checks and the lost ports.
void TakeTallies(const Model& model, JobProgress& progress) {
  progress.passes = std::max(progress.pass, std::int64_t{TextToInt(model.typed.repeat_count)} + 1);
  progress.checks_asked = model.checks.Asked();
  progress.checked = model.checks.Checked();
  progress.failed = model.checks.Failed();
  progress.ports_lost = static_cast<int>(std::ranges::count_if(
      model.ports.slots, [](const PortSlot& slot) { return slot.loss.times_lost > 0; }));
}

}  // namespace

std::optional<JobProgress> ProgressOf(const Model& model) {
  if (!model.timers.step_enabled) return std::nullopt;
  const RunningJob& job = model.job;
  JobProgress progress;
  progress.pass = std::int64_t{job.pass_count} + 1;
  progress.step = std::int64_t{job.step_count} + 1;
  // Every queue loses one line a step, so the longest one left ends the pass.
  std::size_t longest_left = 0;
  for (const PortQueue& queue : job.queues) longest_left = std::max(longest_left, queue.Count());
  progress.steps = progress.step + static_cast<std::int64_t>(longest_left);
  TakeTallies(model, progress);
  return progress;
}

JobProgress AtPassEnd(const Model& model, const JobProgress& during) {
  JobProgress ended = during;
  ended.step = ended.steps;
  TakeTallies(model, ended);
  return ended;
}

std::string PassAndStepText(const JobProgress& progress) {
  return "pass " + std::to_string(progress.pass) + "/" + std::to_string(progress.passes) +
         ", step " + std::to_string(progress.step) + "/" + std::to_string(progress.steps);
}

std::string ProgressLine(std::int64_t job_number, const JobProgress& progress) {
  std::string line = "job " + std::to_string(job_number) + ": " + PassAndStepText(progress);
  if (progress.checks_asked) {
    line += ", " + std::to_string(progress.checked) + " checked, " +
            std::to_string(progress.checked - progress.failed) + " passed, " +
            std::to_string(progress.failed) + " failed";
  }
  if (progress.ports_lost > 0) {
    line += ", " + std::to_string(progress.ports_lost) +
            (progress.ports_lost == 1 ? " port lost" : " ports lost");
  }
  return line;
}

}  // namespace tamarind
