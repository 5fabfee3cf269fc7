#include <windows.h>

#include <exception>

#include "engine/model.h"
#include "ui/tf1_layout.h"
#include "ui/win32/main_window.h"
#include "ui/win32/wide_text.h"
#include "ui/window_texts.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  try {
    tamarind::Model model;
    tamarind::MainWindow F1(model, instance);  // Timer1 starts counting here
    F1.RunStartupSequence();
    F1.Show(show_command);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (const std::exception& error) {
    using tamarind::WideFromUtf8;
    MessageBoxW(nullptr, WideFromUtf8(tamarind::ErrorBoxText(error.what())).c_str(),
                WideFromUtf8(tamarind::kWindowCaption).c_str(), MB_OK | MB_ICONSTOP);
  }
  return 0;
}
