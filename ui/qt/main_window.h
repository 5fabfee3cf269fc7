#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/presenter.h"

class QLabel;
class QLineEdit;
class QTimer;
class QSocketNotifier;

namespace tamarind {
class RecordsView;
}

namespace tamarind {

// The program's main window in Qt (object name F1): it builds the widgets from the layout table,
// applies what the presenter says changed, feeds the user's typing in the two number fields to
// it, and wires the poll timer Timer1 (3000 ms) and the step timer Timer2 (100 ms) to it; the
// engine switches Timer2 through the presenter the moment a job starts or ends. What is shown
// and when is the presenter's.
//
// A handler's error is shown, after the widgets are brought up to date, in a non-blocking error
// box, so the timers keep ticking while the box is open.
class MainWindow : public QWidget, public StepTimerSwitch {
 public:
  // Builds every control from the layout table and starts Timer1 (the first poll comes 3000 ms
  // after this); Timer2 starts disabled. With --exit-after-job the window closes itself once a
  // job has completed.
  explicit MainWindow(Model& model, ProgramOptions options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence, run once while the window is still hidden.
  void RunStartupSequence();

  // Closes as a stop signal asks: nobody is there to answer a failed save, so the program ends
  // without saving when the settings cannot be saved, after saying so.
  void CloseWithNobodyToAsk();

  // Called after a close went through (the settings were saved, or could not be and will not be).
  void SetOnClosed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

  // The status to exit with once the window has closed.
  int ExitStatus() const { return presenter_.ExitStatus(); }
  RigWatch& Watch() { return presenter_.Watch(); }

  // Starts Timer2 afresh or stops it, right away, while the engine's handler is still running.
  void SwitchStepTimer(bool on) override;

 protected:
  // The close sequence: saves the settings; when that fails, the first close of a user shows the
  // error and stays open, and the next close ends without saving (CloseDecision).
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  // Applies what a handler changed, then shows its error, then closes after a job if asked to.
  void Apply(const PresenterChanges& changes);
  void ApplyPort(const PortChange& change);
  // Watches the ports a step waits for answers from, one socket notifier each, as the presenter
  // says after every handler; a step that can end at once is asked to right after this one.
  void WatchAnswers();
  void ShowError(const std::string& text);
  // Closes the open error box that shows `text`, if there is one: its failure has ended.
  void CloseError(const std::string& text);

  Presenter presenter_;
  std::array<QLabel*, kPortCount> name_labels_{};
  std::array<QLabel*, kPortCount> settings_labels_{};
  QLineEdit* EdTx_ = nullptr;
  RecordsView* Me1_ = nullptr;
  QLineEdit* EdTm_ = nullptr;
  QLineEdit* EdCnt_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QTimer* Timer2_ = nullptr;
  std::map<std::intptr_t, QSocketNotifier*> answer_notifiers_;  // by descriptor
  bool answers_asked_now_ = false;

  struct NumberField;
  std::unique_ptr<NumberField> EdTm_field_;
  std::unique_ptr<NumberField> EdCnt_field_;

  std::function<void()> on_closed_;
  CloseAsker next_close_asker_ = CloseAsker::User;
};

}  // namespace tamarind
