/*
 * Decides whether the options are answered by printing text and exiting, and gives that text with
 * its status.
 */
#include "ui/answer_at_once.h"

#include "base/build_version.h"
#include "ui/dry_run_report.h"

namespace tamarind {

std::optional<AnswerAtOnce> AnswerWithoutRunning(const ProgramOptions& options,
                                                 std::string_view program) {
  // --version wins when --check is given too.
  if (options.version) return AnswerAtOnce{VersionText(program) + "\n", 0};
  if (options.check) {
    DryRunOutcome outcome = CheckJob(options.json);
    return AnswerAtOnce{std::move(outcome.text), outcome.exit_status};
  }
  return std::nullopt;
}

// Scans the raw arguments, skipping argv[0], for an exact "--version" or "--check"; no parsing is
// done, so a value such as "--check=x" does not count.
bool AsksAnswerAtOnce(int argc, const char* const* argv) {
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--version" || argument == "--check") return true;
  }
  return false;
}

}  // namespace tamarind
