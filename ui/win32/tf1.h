#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/model.h"
#include "ui/close_decision.h"
#include "ui/problem_reporter.h"
#include "ui/records_shown.h"

namespace tamarind {

// The main window F1 drawn with the Win32 API: a thin binding between the controls and the model,
// like the Qt window. It builds its controls from the layout table, shows the model, feeds the
// user's edits of EdTm and EdCnt into it, and wires the poll timer Timer1 (3000 ms) and the step
// timer Timer2 (100 ms) to the engine's handlers; the engine switches Timer2 through this window
// the moment a job starts or ends. It holds no logic of its own.
//
// Every handler (creation, a timer tick, close) runs to its end; an error it raises is caught at
// the handler's boundary and shown, after the controls are brought up to date, in the stop-icon
// message box. The timers go on ticking while a box is open (its message loop delivers them),
// and a box whose text is already open is not opened again.
class TF1 final : public StepTimerSwitch {
 public:
  // Creates the window, hidden, with every control, and starts Timer1 (the first poll comes
  // 3000 ms after this); Timer2 starts disabled.
  TF1(Model& model, HINSTANCE instance);
  ~TF1();
  TF1(const TF1&) = delete;
  TF1& operator=(const TF1&) = delete;

  // The creation sequence, run once while the window is still hidden.
  void RunStartupSequence();

  // Shows the window as the program was asked to (ShowWindow's command).
  void Show(int show_command);

  // Starts Timer2 afresh or stops it, right away, while the engine's handler is still running.
  void SwitchStepTimer(bool on) override;

  // The program ended without saving the settings (the save failed at a close asked twice, or
  // at the end of the session).
  bool EndedUnsaved() const { return close_decision_.EndedUnsaved(); }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  // The window font at a DPI.
  static HFONT WindowFont(UINT dpi);
  void BuildControls(HINSTANCE instance);
  // Places and sizes the window and every control for a new DPI, the fonts with them.
  void MoveToDpi(UINT dpi, const RECT& suggested);
  void AddToolTip(HWND control, HINSTANCE instance);

  // Runs a handler, catches its error, refreshes the controls, then shows the error.
  void RunHandler(const std::function<void()>& handler);
  void ShowError(const std::string& message);
  // The close sequence (CloseDecision): true when the window may go, with the settings saved or,
  // when asked a second time or with nobody to ask, without.
  bool RunCloseSequence(CloseAsker asker);
  void NumberFieldEdited(HWND edit);
  LRESULT StaticColours(HDC dc, HWND control);

  void Refresh();
  void RefreshPorts();
  void RefreshRecords();
  void RefreshNumberFields();
  void RefreshTimers();
  void RefreshProblems();

  // Sets a label's caption in the window font, or narrowed so that it fits the label's width.
  void SetCaption(HWND label, const std::wstring& caption);
  HFONT NarrowedFont(LONG character_width);
  void SetText(HWND edit, const std::wstring& text);

  Model& model_;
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
  bool poll_timer_on_ = false;  // Timer1
  bool step_timer_on_ = false;  // Timer2
  bool setting_text_ = false;   // an edit's change notice comes from the program, not the user

  // What the controls show, so that a tick touches only what changed.
  struct PortShown {
    bool valid = false;
    Availability availability = Availability::NotProbed;
    std::string settings;
    COLORREF colour = CLR_INVALID;  // the name label's, also what it is painted in
  };
  std::array<PortShown, kPortCount> ports_shown_{};
  std::string last_sent_shown_;
  // The model bytes each number field was last set from or edited to.
  std::string EdTm_shown_;
  std::string EdCnt_shown_;
  RecordsShown records_shown_;  // of model.Me1, in Me1

  std::array<std::wstring, kPortCount> port_tips_;  // each name label's tooltip
  std::wstring problems_tip_;                       // the client area's tooltip
  bool has_problems_ = false;                       // the caption's mark
  std::wstring caption_shown_;

  std::set<std::string> open_error_boxes_;  // the text of each error box open now
  CloseDecision close_decision_;
  ProblemReporter reporter_;  // errors and problems to the debugger's output too
};

}  // namespace tamarind
