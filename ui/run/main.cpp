// tamarind-run: the program without a window, for rigs and CI machines with no desktop. The same
// files in the working folder, the same command line and exit statuses as the window program.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/escapes.h"
#include "engine/model.h"
#include "ui/answer_at_once.h"
#include "ui/command_line.h"
#include "ui/memory_policy.h"
#include "ui/problem_reporter.h"
#include "ui/run/console_lines.h"
#include "ui/run/runner.h"
#include "ui/run/stop_waiter.h"
#include "ui/run/terminal.h"
#include "ui/status_server.h"

namespace {

constexpr const char* kProgramName = "tamarind-run";

// Standard output, out at once: whoever watches the rig sees each line when it happens.
void Write(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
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
  if (const auto answer = tamarind::AnswerWithoutRunning(command_line.options, kProgramName)) {
    std::fwrite(answer->text.data(), 1, answer->text.size(), stdout);
    return answer->exit_status;
  }
  tamarind::StopWaiter waiter;
  tamarind::Model model;
  // On a terminal the job's progress is one line rewritten in place; a problem said on standard
  // error, which shares the terminal, starts a line of its own. A port's line may quote a
  // server's words: its control bytes are shown, never sent to a terminal.
  tamarind::ConsoleLines console(Write);
  const bool terminal = tamarind::StandardOutputIsTerminal();
  tamarind::Runner runner(
      model, waiter, command_line.options,
      [&console](std::string_view line) { console.Line(tamarind::EscapeForTerminal(line)); },
      [&console](std::string_view line) {
        console.EndInPlace();
        tamarind::ProblemReporter::PrintToStandardError(line);
      },
      [&waiter] { waiter.Stopping(); });
  if (terminal) {
    runner.ShowProgress([&console](std::string_view line) { console.InPlace(line); }, true);
  } else {
    runner.ShowProgress([&console](std::string_view line) { console.Line(line); }, false);
  }
  // Declared after the runner, so it stops before what it watches goes.
  tamarind::StatusServer status_server;
  const tamarind::Outcome listening =
      tamarind::ListenIfAsked(status_server, command_line.options.listen, runner.Watch());
  if (!listening.ok) {
    tamarind::ProblemReporter::PrintToStandardError(listening.why);
    return tamarind::kExitJobNotRun;
  }
  const int status = runner.Run();
  console.EndInPlace();  // a job stopped in its middle leaves the terminal at a line's start
  return status;
}
