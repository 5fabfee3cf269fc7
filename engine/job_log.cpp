#include "engine/job_log.h"

#include <string>

#include "engine/receive_log.h"

namespace tamarind {

void NoteLogWrite(Model& model, bool written, std::string_view why) {
  LogHealth& log = model.log;
  if (written) {
    log.problem.clear();
    return;
  }
  log.problem = why;
  if (log.raised_in_job) return;
  log.raised_in_job = true;
  log.raised = why;
  ++log.times_raised;
}

void AppendJobLog(Model& model, std::string_view line) {
  std::string why;
  const bool written = AppendLog(line, &why);
  NoteLogWrite(model, written, why);
}

}  // namespace tamarind
