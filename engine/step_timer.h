#pragma once

#include "base/clock.h"

namespace tamarind {

// The front end's 100 ms step timer as the engine switches it, the moment a job starts or ends.
// The front end starts or stops its timer when it is told, so that its ticks count from when the
// engine read the clock to start a job, not from when the handler that started the job returned.
class StepTimerSwitch {
 public:
  virtual void SwitchStepTimer(bool on) = 0;

 protected:
  ~StepTimerSwitch() = default;
};

// The two timers as the engine wants them: the 3000 ms poll while idle, the 100 ms step while a
// job runs, and the step timer's own grid of times.
struct JobTimers {
  bool poll_enabled = true;
  bool step_enabled = false;
  StepTimerSwitch* step_switch = nullptr;  // the front end's, switched along with step_enabled

  // Times on the step timer's own 100 ms grid, which starts at the tick count read when the
  // timer was switched on.
  Tick step_tick_time = 0;  // the latest step tick's time on the grid
  Tick step_tick_read = 0;  // the tick count read at that tick
};

}  // namespace tamarind
