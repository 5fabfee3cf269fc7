#include "engine/job_log.h"

#include <string>

#include "engine/receive_log.h"

namespace tamarind {

void NoteLogWrite(Model& model, const Outcome& write) {
  LogHealth& log = model.log;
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

void AppendJobLog(Model& model, std::string_view line) {
  NoteLogWrite(model, AppendLog(line));
}

}  // namespace tamarind
