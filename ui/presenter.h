#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/run_control.h"
#include "ui/close_decision.h"
#include "ui/command_line.h"
#include "ui/job_progress.h"
#include "ui/job_wait.h"
#include "ui/problem_reporter.h"
#include "ui/records_shown.h"
#include "ui/rig_watch.h"
#include "ui/window_marks.h"

namespace tamarind {

// One port as a front end shows it: its name label (caption, colour, tooltip) and its settings.
struct PortView {
  int number = 0;
  std::string name;      // "COM3"
  std::string settings;  // the settings text, bytes as in the file
  Availability availability = Availability::NotProbed;
  std::string description;  // UTF-8: "COM3 → /dev/ttyUSB0: held by another program"
  NameLabelColour colour = NameLabelColour::Unavailable;
};

// A port whose view changed since the last refresh, and what of it.
struct PortChange {
  PortView view;
  bool text_changed = false;    // settings, availability, device or loss: settings label, tooltip
  bool colour_changed = false;  // the name label's colour
};

// What changed since the last refresh, for a front end to apply; each field is set only when its
// part changed. Texts marked "bytes" are the job's or the file's own bytes (DisplayText shows
// them); the others are UTF-8. A front end with no widgets prints what it cares for as lines.
struct PresenterChanges {
  std::vector<PortChange> ports;
  std::optional<std::string> last_sent;         // bytes, or kIdleLastSentLine
  std::optional<RecordsShown::Update> records;  // apply with Presenter::Records()
  std::optional<std::string> send_interval;     // bytes, as typed or as the program set it
  std::optional<std::string> repeat_count;      // bytes
  std::optional<bool> send_interval_editable;
  std::optional<bool> poll_timer_on;    // enabling starts the period afresh
  std::optional<bool> step_timer_on;    // already switched by the engine; this agrees
  std::optional<std::string> problems;  // the problem summary, "" once there is none
  std::optional<std::string> caption;   // the window caption with its marks
  std::optional<std::string> error;     // a handler's error, for a box after the rest is applied
  std::vector<PortEvent> port_events;   // ports lost or back in this handler, oldest first
  // The box text of an error that has ended (the job file its writer held is free again): a box
  // still open with that text is closed.
  std::optional<std::string> error_ended;
  // The running job's progress, when it moved on; the figures at the end of a pass (also of the
  // job's last one) when the handler ended one.
  std::optional<JobProgress> progress;
  std::optional<JobProgress> pass_ended;
  bool job_completed = false;  // the handler completed a job
  std::string job_losses;      // with it: what ports it lost came to, "" for none
  // And the program was asked to close then; or, with no job taken, its wait limit passed.
  bool close_after_job = false;
};

// What every front end shows and when, toolkit-free: it runs the engine's handlers, catches their
// errors at the handler's boundary, reports errors and problems as lines (ProblemReporter), and
// tells after each handler what changed. A front end only creates its widgets, applies the
// changes, feeds the user's typing in, and starts its two timers when told (the step timer also
// at once through StepTimerSwitch, while the engine's handler runs).
class Presenter final : public StepTimerSwitch {
 public:
  // `step_timer` is the front end's own, which the engine switches the moment a job starts or ends.
  // `program` names it for whoever watches the rig ("tamarind", "tamarind-run").
  Presenter(Model& model, StepTimerSwitch& step_timer, ProgramOptions options = {},
            ProblemReporter::LineSink sink = ProblemReporter::PrintToStandardError,
            std::string program = "tamarind");
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The start-up sequence, run once before anything is shown; then who holds the ports the probe
  // found held by another program is said.
  PresenterChanges Start();
  // The handlers of the 3000 ms poll timer and the 100 ms step timer. A poll that fails as the
  // one before it did (the job file still held open by its writer) is not told again; the first
  // poll after such a run of failures tells that it ended and closes its box.
  PresenterChanges PollTick();
  PresenterChanges StepTick();
  // A port a step waits for an answer from has bytes (OnAnswersIn); what to watch for that
  // (WatchedAnswers): the front end asks after every handler.
  PresenterChanges AnswersIn();
  AnswerWatch WatchedAnswers() const;
  // The close sequence (saving the settings), decided by CloseDecision: whether the front end
  // closes, and the error box's text (also said as lines) when it stays. When it closes without
  // saving, the error and that it ends unsaved are said as lines; no box is wanted then.
  CloseDecision::Outcome Close(CloseAsker asker = CloseAsker::User);

  // What the rig is doing, published after each handler while a status server watches it.
  RigWatch& Watch() { return watch_; }

  // What changed since the last call, without running a handler (a front end's first showing).
  PresenterChanges Refresh();

  // The user typed into one of the two number fields: `text` (bytes) becomes the typed value and
  // counts as shown.
  void SendIntervalTyped(std::string text);
  void RepeatCountTyped(std::string text);

  // The records of the current job that a records update counts in, for a records box that
  // reads them where they are kept.
  const JobRecords& Records() const { return model_.records; }
  // The status the program exits with once it closes: with --exit-after-job by the job's checks
  // and its hand-off (ExitStatusAfterJob), else kExitJobNotRun when its wait limit passed with no
  // job, kExitSettingsNotSaved when it ended without saving the settings, else 0.
  int ExitStatus() const;

  void SwitchStepTimer(bool on) override;

 private:
  // Runs a handler; Finish then tells what changed, with `error` (a handler's) reported.
  PresenterChanges RunHandler(const std::function<void()>& handler);
  // Runs a handler that may take a step (the step tick, answers in), noting how late it was.
  PresenterChanges RunStepHandler(const std::function<void()>& handler);
  PresenterChanges Finish(const std::optional<std::string>& error,
                          std::optional<std::int64_t> step_late_ms = std::nullopt);
  PortView ViewOf(const PortSlot& slot) const;
  void RefreshPorts(PresenterChanges& changes);
  void RefreshProblems(PresenterChanges& changes);
  void RefreshProgress(PresenterChanges& changes);
  // After a poll: waiting for the first job, said once, and the wait limit.
  void SayWaitingForJob(PresenterChanges& changes);

  Model& model_;
  StepTimerSwitch& step_timer_;
  ProgramOptions options_;
  ProblemReporter reporter_;
  CloseDecision close_decision_;

  // What the front end was last told, so that a tick reports only what changed.
  struct PortShown {
    bool valid = false;
    Availability availability = Availability::NotProbed;
    std::string settings;
    std::string device;
    NameLabelColour colour = NameLabelColour::Unavailable;
    bool lost = false;
    std::int64_t times_lost = 0;
  };
  std::vector<PortShown> ports_shown_;
  std::optional<std::string> last_sent_shown_;
  std::optional<std::string> send_interval_shown_;
  std::optional<std::string> repeat_count_shown_;
  std::optional<bool> send_interval_editable_shown_;
  bool poll_timer_on_ = false;
  bool step_timer_on_ = false;
  bool has_problems_ = false;
  std::string caption_shown_;
  RecordsShown records_shown_;
  std::int64_t jobs_completed_seen_ = 0;
  std::optional<std::string> poll_error_;  // what the polls fail with, while they do
  std::optional<JobProgress> progress_shown_;
  JobWait job_wait_;
  RigWatch watch_;
};

}  // namespace tamarind
