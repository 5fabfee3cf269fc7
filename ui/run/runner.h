#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "engine/model.h"
#include "ui/command_line.h"
#include "ui/presenter.h"
#include "ui/run/progress_lines.h"
#include "ui/run/run_loop.h"

namespace tamarind {

// The program without a window: the presenter's handlers on the runner's own loop, and instead
// of widgets a line on standard output for each port's availability and each job's start and
// end. Problems go as lines to the problem sink ("tamarind: …" on standard error). A request to
// stop runs the close sequence as a stop signal does to the window (nobody to ask); with
// --exit-after-job the program closes after its first job. Holds nothing of a toolkit.
class Runner final : public StepTimerSwitch {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  // `stopping` is called once the close sequence has run and the program is about to end.
  Runner(
      Model& model, Waiting& waiting, const ProgramOptions& options, LineSink output,
      LineSink problems, std::function<void()> stopping = [] {});

  // The start-up sequence, then the loop until the program closes; the status to exit with.
  int Run();

  void SwitchStepTimer(bool on) override;
  RigWatch& Watch() { return presenter_.Watch(); }

  // The job's progress lines (ProgressLines) go to `progress`, rewritten in place or as plain
  // lines; without this call none is said.
  void ShowProgress(ProgressLines::Sink progress, bool in_place) {
    progress_.Show(std::move(progress), in_place);
  }

 private:
  void Apply(const PresenterChanges& changes);
  // The ports the step waits for answers from, as the loop waits on them.
  RunLoop::Watched Watched() const;
  // The close sequence with nobody to ask (CloseDecision): the program ends, with the settings
  // saved or, when they cannot be, without them after saying so.
  void Close();
  void SayJobEnded();

  Model& model_;
  RunLoop loop_;
  Presenter presenter_;
  LineSink output_;
  std::function<void()> stopping_;
  bool job_started_ = false;  // the engine switched the step timer on: a job started
  std::int64_t jobs_started_ = 0;
  ProgressLines progress_;
};

}  // namespace tamarind
