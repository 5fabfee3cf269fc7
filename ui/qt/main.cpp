#include <QApplication>
#include <QByteArray>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/answer_at_once.h"
#include "ui/command_line.h"
#include "ui/memory_policy.h"
#include "ui/problem_reporter.h"
#include "ui/qt/main_window.h"
#include "ui/qt/stop_signals.h"
#include "ui/status_server.h"

namespace {

bool PlatformNamed(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  }
  return false;
}

// Without a display the toolkit would abort; an unattended rig runs the same program headless.
void StartHeadlessWithoutDisplay(int argc, char** argv) {
  if (PlatformNamed(argc, argv) || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::fputs("tamarind: no display (DISPLAY and WAYLAND_DISPLAY unset): running headless\n",
             stderr);
}

// --version and --check are answered before the toolkit starts: no window, no display needed.
int AnswerAtOnce(int argc, char** argv) {
  const tamarind::ParsedCommandLine command_line =
      tamarind::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "tamarind: %s\n%s", command_line.error.c_str(),
                 tamarind::UsageText().c_str());
    return tamarind::kExitJobNotRun;
  }
  const auto answer = tamarind::AnswerWithoutRunning(command_line.options, "tamarind");
  if (!answer) return tamarind::kExitJobNotRun;
  std::fwrite(answer->text.data(), 1, answer->text.size(), stdout);
  return answer->exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  tamarind::IgnoreBrokenPipes();
  tamarind::KeepResidentMemorySteady();
  std::setlocale(LC_ALL, "");  // the date and time texts of the receive log follow the locale
  if (tamarind::AsksAnswerAtOnce(argc, argv)) return AnswerAtOnce(argc, argv);
  StartHeadlessWithoutDisplay(argc, argv);
  QApplication application(argc, argv);  // takes the toolkit's own arguments out of argv

  const tamarind::ParsedCommandLine command_line =
      tamarind::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.error.empty()) {
    tamarind::ProblemReporter::PrintToStandardError(command_line.error);
    std::fputs(tamarind::UsageText().c_str(), stderr);
    return tamarind::kExitJobNotRun;
  }
  if (command_line.options.help) {
    std::fputs(tamarind::UsageText().c_str(), stdout);
    return 0;
  }
  tamarind::Model model;
  tamarind::MainWindow F1(model, command_line.options);  // Timer1 starts counting here
  F1.SetOnClosed([&F1] { QCoreApplication::exit(F1.ExitStatus()); });
  tamarind::CallOnStopSignals(&F1, [&F1] { F1.CloseWithNobodyToAsk(); });
  // Declared after the window, so it stops before what it watches goes.
  tamarind::StatusServer status_server;
  const tamarind::Outcome listening =
      tamarind::ListenIfAsked(status_server, command_line.options.listen, F1.Watch());
  if (!listening.ok) {
    std::fprintf(stderr, "tamarind: %s\n", listening.why.c_str());
    return tamarind::kExitJobNotRun;
  }

  F1.RunStartupSequence();
  F1.show();
  return QApplication::exec();
}
