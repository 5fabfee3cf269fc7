#pragma once

#include <vector>

#include "engine/model.h"

namespace tamarind {

inline constexpr int kPollPeriodMs = 3000;
inline constexpr int kStepPeriodMs = 100;
inline constexpr int kMinimumIntervalMs = 200;

// The poll tick, every 3000 ms while idle: finishes the start-up first while it waits for the
// settings file (no job is taken until it is done), then loads and distributes the job file and,
// when any port has a line, starts the job: switches the step timer on (through the front end's
// switch as well) and then sends every port its first line. Raises FileError when the job file is
// held open for writing; the poll is then skipped.
void OnPollTick(Model& model);

// The step tick, every 100 ms while a job runs: when more than the send interval has passed since
// the last step, records every answer, then starts the next pass, completes the job (switching
// the step timer off), or sends every port its next line. Time is counted in the step timer's
// own ticks, so a step runs on the first tick more than the interval after the last one (with
// 300: 400 ms later) however late within its period each tick wakes.
void OnStepTick(Model& model);

// What a front end watches while a step waits for answers to lines with "#until": the ports whose
// answers are not complete yet (ReadinessDescriptor gives what to wait on), and whether the step
// can end at once (what the last answers left completes the new ones). Nothing while idle.
struct AnswerWatch {
  std::vector<PortHandle> ports;
  bool now = false;
};
AnswerWatch WatchedAnswers(const Model& model);

// A watched port has bytes: reads what the awaited answers have, and when every line sent in
// the step has "#until" lines and every answer is complete, ends the step at once: the answers
// are recorded and the next lines go out together, and the step timer starts afresh from this
// moment. Steps with a line without "#until" are left to the step tick. Safe to call at any time.
void OnAnswersIn(Model& model);

}  // namespace tamarind
