// tamarind-run: the program without a window, for rigs and CI machines with no desktop. The same
// files in the working folder, the same command line and exit statuses as the window program.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/memory_policy.h"
#include "ui/problem_reporter.h"
#include "ui/run/runner.h"
#include "ui/run/stop_waiter.h"
#include "ui/status_server.h"

namespace {

constexpr const char* kProgramName = "tamarind-run";

// One line on standard output, out at once: whoever watches the rig sees it when it happens.
void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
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
    std::fprintf(stderr, "tamarind: %s\n%s", command_line.error.c_str(),
                 tamarind::UsageText(kProgramName).c_str());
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
  // Declared after the runner, so it stops before what it watches goes.
  tamarind::StatusServer status_server;
  const tamarind::Outcome listening =
      tamarind::ListenIfAsked(status_server, command_line.options.listen, runner.Watch());
  if (!listening.ok) {
    std::fprintf(stderr, "tamarind: %s\n", listening.why.c_str());
    return tamarind::kExitJobNotRun;
  }
  return runner.Run();
}
