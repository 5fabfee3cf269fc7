#include "engine/receive_step.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

void ReceiveAllPorts(const PortSlots& ports, const RunningJob& job, const Clock& clock,
                     JobRecords& records, LogHealth& log, JobChecks& checks, JobReports& reports) {
  // The counters are shown one higher than counted, in 64 bits so that no count can overflow on
  // the way.
  const std::int64_t step = std::int64_t{job.step_count} + 1;
  const std::int64_t pass = std::int64_t{job.pass_count} + 1;
  std::string lines;
  std::string buffer;
  for (const PortSlot& slot : ports.slots) {
    if (!slot.IsAvailable()) continue;
    const std::string& line = job.CurrentLine(slot.number);
    // An empty current line means the queue was found empty at the last send step.
    if (line.empty()) continue;
    const std::size_t count = ReadPort(slot.handle, buffer).count;
    const Tick now = clock.TickCount();
    const std::string_view bytes = std::string_view(buffer).substr(0, count);
    if (!lines.empty()) lines += "\r\n";
    lines += MakeRecord(clock, line, EncodeEscapes(bytes), step, pass);
    // A port that could not be opened has its record, but nothing was written to it.
    const bool written = !slot.handle.IsNoPort();
    const std::optional<Verdict> verdict = checks.Check(
        slot.number, line, bytes, step, pass,
        written ? std::optional<std::int64_t>(reports.SinceWritten(now)) : std::nullopt);
    reports.AddRecord(clock, now, slot.number, line, written, bytes, step, pass, verdict);
  }
  if (lines.empty()) return;
  AppendJobLog(log, lines);
  ShowRecords(records, lines);
  reports.FinishStep(checks);
}

}  // namespace tamarind
