#include "engine/receive_step.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/escapes.h"

namespace tamarind {
namespace {

// "time,line,answer,step,pass". The answer is kept whole, however long.
std::string MakeRecord(const Clock& clock, const std::string& line, const std::string& answer,
                       std::int64_t step, std::int64_t pass) {
  std::string record = clock.TimeText();
  record.reserve(record.size() + line.size() + answer.size() + 32);
  record += ',';
  record += line;
  record += ',';
  record += answer;
  record += ',';
  record += std::to_string(step);
  record += ',';
  record += std::to_string(pass);
  return record;
}

}  // namespace

void ReceiveAllPorts(PortSlots& ports, const RunningJob& job, const Clock& clock,
                     JobRecords& records, LogHealth& log, JobChecks& checks, JobReports& reports) {
  // The counters are shown one higher than counted, in 64 bits so that no count can overflow on
  // the way.
  const std::int64_t step = std::int64_t{job.step_count} + 1;
  const std::int64_t pass = std::int64_t{job.pass_count} + 1;
  std::string lines;
  std::string buffer;
  for (PortSlot& slot : ports.slots) {
    if (!slot.IsAvailable()) continue;
    const std::string& line = job.CurrentLine(slot.number);
    // An empty current line means the queue was found empty at the last send step.
    if (line.empty()) continue;
    if (!lines.empty()) lines += "\r\n";
    if (!job.CurrentSent(slot.number)) {
      // Its port could not be opened, was lost, or lost at its write: the record is as for a
      // device that said nothing, but no check of it can pass.
      lines += MakeRecord(clock, line, "", step, pass);
      const std::optional<CheckVerdict> verdict = checks.NotSent(slot.number, line, step, pass);
      reports.AddRecord(clock, clock.TickCount(), slot.number, line, false, "", step, pass,
                        verdict);
      continue;
    }
    PortRead read = ReadPort(slot.handle, buffer);
    const Tick now = clock.TickCount();
    const std::string_view bytes = std::string_view(buffer).substr(0, read.count);
    lines += MakeRecord(clock, line, EncodeEscapes(bytes), step, pass);
    if (read.loss) NoteLost(ports, slot, std::move(read.loss->reason), step, pass);
    std::optional<CheckVerdict> verdict;
    if (read.loss && bytes.empty()) {
      // Gone before it said anything: whether the line ever reached it cannot be told, and an
      // answer that never came must not pass "#expect-not".
      ++slot.loss.steps_missed;
      verdict = checks.NotSent(slot.number, line, step, pass);
    } else {
      verdict = checks.Check(slot.number, line, bytes, step, pass, reports.SinceWritten(now));
    }
    reports.AddRecord(clock, now, slot.number, line, true, bytes, step, pass, verdict);
  }
  reports.AddPortEvents(clock, ports.events);
  reports.FinishStep(checks);
  if (lines.empty()) return;
  AppendJobLog(log, lines);
  ShowRecords(records, lines);
}

}  // namespace tamarind
