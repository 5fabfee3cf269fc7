#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/qt/memory_policy.h"
#include "ui/qt/stop_signals.h"
#include "ui/qt/tf1.h"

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

}  // namespace

int main(int argc, char** argv) {
  tamarind::KeepResidentMemorySteady();
  std::setlocale(LC_ALL, "");  // the date and time texts of the receive log follow the locale
  StartHeadlessWithoutDisplay(argc, argv);
  QApplication application(argc, argv);  // takes the toolkit's own arguments out of argv

  const tamarind::ParsedCommandLine command_line =
      tamarind::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "tamarind: %s\n%s", command_line.error.c_str(),
                 tamarind::UsageText().c_str());
    return tamarind::kExitJobNotRun;
  }
  if (command_line.options.help) {
    std::fputs(tamarind::UsageText().c_str(), stdout);
    return 0;
  }
  const bool exit_after_job = command_line.options.exit_after_job;

  tamarind::Model model;
  tamarind::TF1 F1(model);  // Timer1 starts counting here
  const auto exit_status = [&model, &F1, exit_after_job] {
    if (exit_after_job) return tamarind::ExitStatusAfterJob(model);
    return F1.EndedUnsaved() ? tamarind::kExitSettingsNotSaved : tamarind::kExitChecksPassed;
  };
  F1.SetOnClosed([&exit_status] { QCoreApplication::exit(exit_status()); });
  tamarind::CallOnStopSignals(&F1, [&F1] { F1.CloseWithNobodyToAsk(); });
  if (exit_after_job) {
    F1.SetOnJobCompleted([&F1] {
      // Closed the normal way once the handler that completed the job has returned. A close that
      // cannot save the settings says why; the program ends all the same, with the job's status,
      // since nobody is there to try again.
      QTimer::singleShot(0, &F1, [&F1] { F1.CloseWithNobodyToAsk(); });
    });
  }

  F1.RunStartupSequence();
  F1.show();
  return QApplication::exec();
}
