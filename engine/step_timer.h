#pragma once

namespace tamarind {

// The window's 100 ms step timer as the engine switches it, the moment a job starts or ends. The
// window starts or stops its timer when it is told, so that its ticks count from when the engine
// read the clock to start a job, not from when the handler that started the job returned.
class StepTimerSwitch {
 public:
  virtual void SwitchStepTimer(bool on) = 0;

 protected:
  ~StepTimerSwitch() = default;
};

}  // namespace tamarind
