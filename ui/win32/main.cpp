#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/status_server.h"
#include "ui/tf1_layout.h"
#include "ui/win32/main_window.h"
#include "ui/win32/wide_text.h"
#include "ui/window_texts.h"

namespace {

using tamarind::WideFromUtf8;

// The words of the program's command line after its name, as UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) {
    arguments.push_back(tamarind::Utf8FromWide(words[i]));
  }
  LocalFree(words);
  return arguments;
}

// A file name of the command line as the file functions take it: in the ANSI code page.
std::string FileName(const std::string& utf8) {
  return tamarind::AnsiFromWide(WideFromUtf8(utf8));
}

// A window program has no console to print to: what the command line has to say goes in a box.
void Say(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(tamarind::kWindowCaption).c_str(),
              MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  const tamarind::ParsedCommandLine command_line = tamarind::ParseCommandLine(Arguments());
  if (!command_line.error.empty()) {
    Say("tamarind: " + command_line.error + "\n\n" + tamarind::UsageText("tamarind.exe"),
        MB_ICONSTOP);
    return tamarind::kExitJobNotRun;
  }
  if (command_line.options.help) {
    Say(tamarind::UsageText("tamarind.exe"), MB_ICONINFORMATION);
    return 0;
  }
  tamarind::ProgramOptions options = command_line.options;
  options.junit_path = FileName(options.junit_path);
  options.records_path = FileName(options.records_path);

  int status = 0;
  try {
    tamarind::Model model;
    tamarind::MainWindow F1(model, instance, options);  // Timer1 starts counting here
    // Declared after the window, so it stops before what it watches goes.
    tamarind::StatusServer status_server;
    const tamarind::Outcome listening =
        tamarind::ListenIfAsked(status_server, options.listen, F1.Watch());
    if (!listening.ok) {
      Say("tamarind: " + listening.why, MB_ICONSTOP);
      return tamarind::kExitJobNotRun;
    }
    F1.RunStartupSequence();
    F1.Show(show_command);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // WM_QUIT carries the status the window gave when it went.
    if (message.message == WM_QUIT) status = static_cast<int>(message.wParam);
  } catch (const std::exception& error) {
    Say(tamarind::ErrorBoxText(error.what()), MB_ICONSTOP);
  }
  return status;
}
