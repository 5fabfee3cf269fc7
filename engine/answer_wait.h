#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/port_numbering.h"
#include "engine/job_checks.h"
#include "engine/port_slot.h"
#include "engine/running_job.h"

namespace tamarind {

// One port's answer in a step whose line has "#until" lines: what came so far, and whether it is
// complete (holds one of their texts; it then ends with that text).
struct AwaitedAnswer {
  std::vector<std::string> until;  // the texts, decoded; empty for a line without "#until"
  std::string bytes;
  bool complete = false;
  Tick completed_at = 0;         // when a look found it complete
  std::optional<PortLoss> loss;  // a read found the device gone: nothing more will come
  std::size_t searched = 0;      // bytes[0, searched) hold no whole text

  bool Awaited() const { return !until.empty(); }
  // Read no more: complete, or its device gone.
  bool Finished() const { return complete || loss.has_value(); }
};

// The answers a step waits for. After each send step it learns which lines sent have "#until"
// lines; while the step lasts, a front end that learns a watched port has bytes asks it to look
// (Look), and the step may end as soon as every answer is in (StepDone). A complete answer is cut
// at the end of its text: what came after it is kept for the port's next answer, as it would
// have been read in the next step. At the step's end the receive step takes the answers held
// here instead of reading those ports.
class AnswerWait {
 public:
  // At a job's start: nothing kept from the last job.
  void Reset();

  // After the send step, at `now`: which lines sent have "#until" lines (by the checks' reading
  // of the job), and what their ports kept from their last answer; a kept part that completes an
  // answer completes it at once.
  void StartStep(const PortSlots& ports, const RunningJob& job, const JobChecks& checks, Tick now);

  // The ports whose answers are awaited and not yet complete nor lost: the ones to watch.
  std::vector<PortHandle> Watched(const PortSlots& ports) const;

  // Reads every watched port without waiting and notes which answers are now complete.
  void Look(const PortSlots& ports, Tick now);

  // The step may end before its interval: a line went out, every line sent has "#until" lines,
  // and every one of their answers is complete or its device gone.
  bool StepDone() const;

  // For the receive step: port `number`'s answer as held here when its line has "#until" lines
  // (its port is not read again then), else nullptr.
  AwaitedAnswer* Held(int number);

  // For the receive step of a port whose line has no "#until": the bytes its last complete
  // answer left, which start this answer. Taken once.
  std::string TakeKept(int number);

 private:
  // Whether `answer` now holds one of its texts; then the rest goes to `kept`.
  static void Complete(AwaitedAnswer& answer, std::string& kept, Tick now);

  std::array<AwaitedAnswer, kPortCount> answers_;
  std::array<std::string, kPortCount> kept_;
  bool every_sent_line_awaited_ = false;
};

}  // namespace tamarind
