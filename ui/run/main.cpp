// tamarind-run: the program without a window, for rigs and CI machines with no desktop. The same
// files in the working folder, the same command line and exit statuses as the window program.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/escapes.h"
#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/memory_policy.h"
#include "ui/problem_reporter.h"
#include "ui/run/runner.h"
#include "ui/run/stop_waiter.h"

namespace {

constexpr const char* kProgramName = "tamarind-run";

// One line on standard output, out at once: whoever watches the rig sees it when it happens. A
// port's line may quote a server's words: its control bytes are shown, never sent to a terminal.
void PrintLine(std::string_view line) {
  const std::string shown = tamarind::EscapeForTerminal(line);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  tamarind::KeepResidentMemorySteady();
  std::setlocale(LC_ALL, "");  // the date and time texts of the receive log follow the locale
  const tamarind::ParsedCommandLine command_line =
      tamarind::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.error.empty()) {
    tamarind::ProblemReporter::PrintToStandardError(command_line.error);
    std::fputs(tamarind::UsageText(kProgramName).c_str(), stderr);
    return tamarind::kExitJobNotRun;
  }
  if (command_line.options.help) {
    std::fputs(tamarind::UsageText(kProgramName).c_str(), stdout);
    return 0;
  }
  tamarind::StopWaiter waiter;
  tamarind::Model model;
  tamarind::Runner runner(model, waiter, command_line.options, PrintLine,
                          tamarind::ProblemReporter::PrintToStandardError,
                          [&waiter] { waiter.Stopping(); });
  return runner.Run();
}
