#include "ui/run/progress_lines.h"

namespace tamarind {

void ProgressLines::Apply(const PresenterChanges& changes, std::int64_t job_number, Tick now) {
  if (!sink_) return;
  if (changes.pass_ended) {
    sink_(ProgressLine(job_number, *changes.pass_ended));
    last_said_ = now;
  }
  if (changes.job_completed) {
    last_said_.reset();
    return;
  }
  if (!changes.progress) return;
  // A job's first step starts the period; the first plain line comes 10 s into the job.
  if (!last_said_) last_said_ = now;
  if (!in_place_ && static_cast<Tick>(now - *last_said_) < kPlainLinePeriodMs) return;
  sink_(ProgressLine(job_number, *changes.progress));
  last_said_ = now;
}

}  // namespace tamarind
