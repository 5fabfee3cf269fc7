#pragma once

#include <string>

#include "engine/dry_run.h"
#include "engine/model.h"

namespace tamarind {

// What --check prints, the same for every front end: the dry run as lines for a person, or as one
// JSON document for a script. Job lines, devices and reasons are written in the log's escape
// notation (valid UTF-8 kept), so that no byte of a file reaches a terminal raw.

// Why a job's lines cannot go to a port ("no device in the port map", "held by minicom (pid
// 812)", what is wrong with its settings line), as shown to a person; "" for a port that can
// take them.
std::string ShownWhyPortCannotTakeLines(const PortSlot& slot);

// The dry run for a person: each port with its device, availability and settings; the job's
// lines and checks per port; each line that would not be sent and each check that could not be
// made, with why; the expected duration; and a last line saying what it comes to.
std::string DryRunText(const Model& model, const DryRun& dry_run);

// The same as one JSON document (UTF-8, LF line ends, ending with one).
std::string DryRunJson(const Model& model, const DryRun& dry_run);

// 0 when every line could be sent and every check made, 1 when some could not, 2 when there is
// no job to look at (the job file missing, unreadable, or without a line for a port).
int DryRunExitStatus(const DryRun& dry_run);

// Runs the dry run in the working folder (RunDryRun on a model of its own) and gives what to
// print and the exit status, for a front end's --check and --check --json.
struct DryRunOutcome {
  std::string text;
  int exit_status = 0;
};
DryRunOutcome CheckJob(bool json);

}  // namespace tamarind
