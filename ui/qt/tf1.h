#pragma once

#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model.h"
#include "ui/close_decision.h"
#include "ui/problem_reporter.h"
#include "ui/records_shown.h"
#include "ui/window_marks.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace tamarind {

// The main window F1: a thin binding between the widgets and the model. It shows the model, feeds
// the user's edits of EdTm and EdCnt into it, and wires the poll timer Timer1 (3000 ms) and the
// step timer Timer2 (100 ms) to the core's handlers; the core switches Timer2 through this window
// the moment a job starts or ends. It holds no logic of its own.
//
// Every handler (creation, a timer tick, close) runs to its end; an error it raises is caught at
// the handler's boundary and shown, after the widgets are brought up to date, in a non-blocking
// error box, so the timers keep ticking while the box is open.
class TF1 : public QWidget, public StepTimerSwitch {
 public:
  // Builds every control from the layout table and starts Timer1 (the first poll comes 3000 ms
  // after this); Timer2 starts disabled.
  explicit TF1(Model& model, QWidget* parent = nullptr);
  ~TF1() override;

  // The creation sequence, run once while the window is still hidden.
  void RunStartupSequence();

  // Closes as a stop signal asks: nobody is there to answer a failed save, so the program ends
  // without saving when the settings cannot be saved, after saying so.
  void CloseWithNobodyToAsk();
  // The program ended without saving the settings.
  bool EndedUnsaved() const { return close_decision_.EndedUnsaved(); }

  // Called after a close went through (the settings were saved, or could not be and will not be).
  void SetOnClosed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

  // Called, once the widgets show it, after the handler that completed a job.
  void SetOnJobCompleted(std::function<void()> on_job_completed) {
    on_job_completed_ = std::move(on_job_completed);
  }

  // Starts Timer2 afresh or stops it, right away, while the core's handler is still running.
  void SwitchStepTimer(bool on) override;

 protected:
  // The close sequence: saves the settings; when that fails, the first close of a user shows the
  // error and stays open, and the next close ends without saving (CloseDecision).
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  // Runs a handler, catches its error, refreshes the widgets, then shows the error.
  void RunHandler(const std::function<void()>& handler);
  void ShowError(const std::string& message);

  void Refresh();
  void RefreshPorts();
  void RefreshRecords();
  void RefreshProblems();
  void RefreshCaption();

  Model& model_;
  std::array<QLabel*, kPortCount> name_labels_{};
  std::array<QLabel*, kPortCount> settings_labels_{};
  QLineEdit* EdTx_ = nullptr;
  QPlainTextEdit* Me1_ = nullptr;
  QLineEdit* EdTm_ = nullptr;
  QLineEdit* EdCnt_ = nullptr;
  QTimer* Timer1_ = nullptr;
  QTimer* Timer2_ = nullptr;

  struct NumberField;
  std::vector<std::unique_ptr<NumberField>> number_fields_;  // EdTm and EdCnt

  // What the port labels show, so that a tick repaints only what changed.
  struct PortShown {
    bool valid = false;
    Availability availability = Availability::NotProbed;
    std::string settings;
    std::string device;
    NameLabelColour colour = NameLabelColour::Unavailable;
  };
  std::array<PortShown, kPortCount> ports_shown_{};

  RecordsShown records_shown_;  // of model.Me1, in the Me1 widget
  std::string EdTx_shown_;      // the model text EdTx was last set from
  ProblemReporter reporter_;    // errors and problems on standard error too
  CloseDecision close_decision_;
  CloseAsker next_close_asker_ = CloseAsker::User;
  bool has_problems_ = false;  // marked in the caption
  std::int64_t jobs_completed_seen_ = 0;
  std::function<void()> on_closed_;
  std::function<void()> on_job_completed_;
};

}  // namespace tamarind
