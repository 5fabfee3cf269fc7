#pragma once

#include <string_view>

#include "base/outcome.h"
#include "engine/model.h"

namespace tamarind {

// Notes in the model how a write of the receive log went. A failure becomes the log's problem and
// is raised for the window once in each job that meets it (again in a later job, even when the
// log never recovered in between); a write that succeeds clears the problem.
void NoteLogWrite(Model& model, const Outcome& write);

// Appends a line of the running job to the receive log and notes how it went. The job goes on
// when the log cannot be written.
void AppendJobLog(Model& model, std::string_view line);

}  // namespace tamarind
