/*
 * Folds each receive-log write into LogHealth: a success clears the problem, a failure sets it and
 * is raised and counted only while raised_in_job is unset.
 */
#include "engine/job_log.h"

#include "engine/receive_log.h"

namespace tamarind {

void NoteLogWrite(LogHealth& log, const Outcome& write) {
  if (write.ok) {
    log.problem.clear();
    return;
  }
  log.problem = write.why;
  if (log.raised_in_job) return;
  log.raised_in_job = true;
  log.raised = write.why;
  ++log.times_raised;
}

void AppendJobLog(LogHealth& log, std::string_view line) {
  NoteLogWrite(log, AppendLog(line));
}

}  // namespace tamarind
