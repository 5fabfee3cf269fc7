#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/model.h"

namespace tamarind {

// How far the running job has come, as the operator watches it: in the window's caption and in
// the runner's progress lines.
struct JobProgress {
  std::int64_t pass = 0;    // the pass under way, counted from 1
  std::int64_t passes = 0;  // as the repeat count stands now (never below `pass`)
  std::int64_t step = 0;    // the step whose lines are out, counted from 1
  std::int64_t steps = 0;   // of a pass: the job's longest queue
  bool checks_asked = false;
  std::int64_t checked = 0;
  std::int64_t failed = 0;
  int ports_lost = 0;  // ports whose device went away in this job

  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

// The running job's progress; nothing while no job runs.
std::optional<JobProgress> ProgressOf(const Model& model);

// The figures at the end of the pass that `during` was a moment of: its last step, the tallies as
// they stand now (once the pass's last answers were checked).
JobProgress AtPassEnd(const Model& model, const JobProgress& during);

// "pass 1/3, step 14/20"
std::string PassAndStepText(const JobProgress& progress);

// "job 1: pass 1/3, step 14/20, 28 checked, 27 passed, 1 failed, 1 port lost": the checks only
// when the job has any, the lost ports only when there are.
std::string ProgressLine(std::int64_t job_number, const JobProgress& progress);

}  // namespace tamarind
