#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/model.h"
#include "ui/presenter.h"

namespace tamarind {

// The program's main window drawn with the Win32 API (window class TF1), like the Qt window: it
// builds its controls from the layout table, applies what the presenter says changed, feeds the
// user's edits of EdTm and EdCnt to it, and wires the poll timer Timer1 (3000 ms) and the step
// timer Timer2 (100 ms) to it; the engine switches Timer2 through the presenter the moment a job
// starts or ends. What is shown and when is the presenter's.
//
// A handler's error is shown, after the controls are brought up to date, in the stop-icon
// message box. The timers go on ticking while a box is open (its message loop delivers them),
// and a box whose text is already open is not opened again.
class MainWindow final : public StepTimerSwitch {
 public:
  // Creates the window, hidden, with every control, and starts Timer1 (the first poll comes
  // 3000 ms after this); Timer2 starts disabled.
  // With --exit-after-job in `options`, it closes itself after its first job and the message loop
  // ends with the job's exit status.
  MainWindow(Model& model, HINSTANCE instance, const ProgramOptions& options = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The creation sequence, run once while the window is still hidden.
  void RunStartupSequence();

  // Shows the window as the program was asked to (ShowWindow's command).
  void Show(int show_command);

  // Starts Timer2 afresh or stops it, right away, while the engine's handler is still running.
  void SwitchStepTimer(bool on) override;

  // The status to exit with once the window has gone: kExitSettingsNotSaved when it ended without
  // saving the settings, else 0.
  int ExitStatus() const { return presenter_.ExitStatus(); }
  RigWatch& Watch() { return presenter_.Watch(); }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  // The window font at a DPI.
  static HFONT WindowFont(UINT dpi);
  void BuildControls(HINSTANCE instance);
  // Places and sizes the window and every control for a new DPI, the fonts with them.
  void MoveToDpi(UINT dpi, const RECT& suggested);
  void AddToolTip(HWND control, HINSTANCE instance);

  // Applies what a handler changed, then shows its error.
  void Apply(const PresenterChanges& changes);
  void ApplyPort(const PortChange& change);
  // Reads the ports a step waits for answers from on a short timer while it waits.
  void WatchAnswers();
  void SwitchPollTimer(bool on);
  void ShowError(const std::string& text);
  // Closes the open error box that shows `text`, if there is one: its failure has ended.
  void CloseError(const std::string& text);
  // The close sequence (CloseDecision): true when the window may go, with the settings saved or,
  // when asked a second time or with nobody to ask, without.
  bool RunCloseSequence(CloseAsker asker);
  // After the one job of --exit-after-job: the close sequence with nobody to ask, and the window
  // goes.
  void CloseAfterJob();
  void NumberFieldEdited(HWND edit);
  LRESULT StaticColours(HDC dc, HWND control);

  // Sets a label's caption in the window font, or narrowed so that it fits the label's width.
  void SetCaption(HWND label, const std::wstring& caption);
  HFONT NarrowedFont(LONG character_width);
  void SetText(HWND edit, const std::wstring& text);

  Presenter presenter_;
  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;
  UINT dpi_ = 96;                         // the window's: the layout table is scaled by it
  HFONT font_ = nullptr;                  // the window font, at dpi_
  std::map<LONG, HFONT> narrowed_fonts_;  // by average character width
  std::map<HWND, int> label_widths_;      // at dpi_

  std::array<HWND, kPortCount> name_labels_{};
  std::array<HWND, kPortCount> settings_labels_{};
  HWND EdTx_ = nullptr;
  HWND Me1_ = nullptr;
  HWND EdTm_ = nullptr;
  HWND EdCnt_ = nullptr;
  bool setting_text_ = false;     // an edit's change notice comes from the program, not the user
  bool answer_timer_on_ = false;  // the ports a step waits for are read on the short timer

  std::array<COLORREF, kPortCount> name_colours_{};  // what each name label is painted in
  std::array<std::wstring, kPortCount> port_tips_;   // each name label's tooltip
  std::wstring problems_tip_;                        // the client area's tooltip

  std::set<std::string> open_error_boxes_;  // the text of each error box open now
};

}  // namespace tamarind
