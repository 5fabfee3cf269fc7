#pragma once

#include <string>
#include <string_view>

#include "base/outcome.h"

namespace tamarind {

// How writing the receive log goes. A write that fails never stops the program; its failure is
// raised once in each job that meets it (and once by the start-up header), and the front end
// marks the problem while the log is failing.
struct LogHealth {
  std::string problem;         // why the last write failed; "" once a write succeeded again
  std::string raised;          // the failure raised last, for the front end to say
  unsigned times_raised = 0;   // goes up by one at each raise
  bool raised_in_job = false;  // raised since the running job started
};

// Notes how a write of the receive log went. A failure becomes the log's problem and is raised
// once in each job that meets it (again in a later job, even when the log never recovered in
// between); a write that succeeds clears the problem.
void NoteLogWrite(LogHealth& log, const Outcome& write);

// Appends a line of the running job to the receive log and notes how it went. The job goes on
// when the log cannot be written.
void AppendJobLog(LogHealth& log, std::string_view line);

}  // namespace tamarind
