#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/answer_at_once.h"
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

// Writes `text` (UTF-8, LF line ends) to `out`: as characters to a console, as its bytes to a
// file or a pipe.
bool WriteTo(HANDLE out, const std::string& text) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = WideFromUtf8(text);
    return WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
  }
  // Lines end in CR LF in a file on Windows, as the console program's own output does.
  std::string bytes;
  for (const char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size();
}

// What --version and --check say goes where the program was started from: its standard output
// when it was given one (a pipe, a file), else the console of the prompt it was started from, else
// a box.
void Print(const std::string& text) {
  if (WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), text)) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    const bool written = WriteTo(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    if (written) return;
  }
  Say(text, MB_ICONINFORMATION);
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
  if (const auto answer = tamarind::AnswerWithoutRunning(command_line.options, "tamarind")) {
    Print(answer->text);
    return answer->exit_status;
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
