#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/command_line.h"

namespace tamarind {

// What the command line asks that is answered at once, without a window and without running a
// job: --version, --check and --check --json. The front end prints the text on standard output
// and exits with the status.
struct AnswerAtOnce {
  std::string text;  // UTF-8, every line ended by LF
  int exit_status = 0;
};

// The answer for `program` ("tamarind-run"), or nothing when the options ask to run as usual.
std::optional<AnswerAtOnce> AnswerWithoutRunning(const ProgramOptions& options,
                                                 std::string_view program);

// Whether these arguments ask for an answer at once: a front end whose toolkit would want a
// display before reading its own options looks here first.
bool AsksAnswerAtOnce(int argc, const char* const* argv);

}  // namespace tamarind
