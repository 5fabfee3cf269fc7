#include "engine/receive_step.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/escapes.h"
#include "engine/port_refusal.h"

namespace tamarind {
namespace {

// "time,line,answer,step,pass". The answer is as read: at most the answer's cap.
std::string MakeRecord(std::string_view time, const std::string& line, const std::string& answer,
                       std::int64_t step, std::int64_t pass) {
  std::string record;
  record.reserve(time.size() + line.size() + answer.size() + 32);
  record += time;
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

// What the ports written this step have answered, read in one go.
struct StepAnswers {
  std::array<PortHandle, kPortCount> handles{};
  std::array<std::string, kPortCount> bytes;
  std::array<PortRead, kPortCount> reads;
  std::size_t count = 0;  // the ports read, in port order

  // Each answer kept up to the cap and the rest dropped; a port that floods is read only for the
  // step's share of time on `clock`.
  void Read(const Clock& clock) {
    ReadPorts(std::span(handles).first(count), std::span(bytes).first(count),
              std::span(reads).first(count), ReadLimit::From(clock));
  }
};

// The traffic counters of a port that was read, and its latest record.
void NoteAnswer(PortTraffic& traffic, const Clock& clock, std::string_view time,
                std::string_view line, std::string_view answer) {
  traffic.bytes_received += static_cast<std::int64_t>(answer.size());
  traffic.last_answer_utc_ms = clock.UtcMilliseconds();
  traffic.last_time = time;
  traffic.last_line = line;
  traffic.last_answer = answer.substr(0, PortTraffic::kLastAnswerKept);
}

bool Reads(const PortSlot& slot, const RunningJob& job) {
  return slot.IsAvailable() && !job.CurrentLine(slot.number).empty() &&
         job.CurrentSent(slot.number);
}

}  // namespace

void ReceiveAllPorts(PortSlots& ports, const RunningJob& job, const Clock& clock,
                     JobRecords& records, LogHealth& log, JobChecks& checks, JobReports& reports,
                     AnswerWait* wait) {
  const auto held = [wait](const PortSlot& slot) {
    return wait != nullptr ? wait->Held(slot.number) : nullptr;
  };
  // The counters are shown one higher than counted, in 64 bits so that no count can overflow on
  // the way.
  const std::int64_t step = std::int64_t{job.step_count} + 1;
  const std::int64_t pass = std::int64_t{job.pass_count} + 1;
  StepAnswers answers;
  for (const PortSlot& slot : ports.slots) {
    if (Reads(slot, job) && held(slot) == nullptr) answers.handles[answers.count++] = slot.handle;
  }
  answers.Read(clock);
  const Tick now = clock.TickCount();
  // One time for the whole step: its reads took a moment, not seconds.
  const std::string time = clock.TimeText(job.time_style);

  std::string lines;
  std::size_t answer = 0;  // the next port's in `answers`: the ports read come in the same order
  for (PortSlot& slot : ports.slots) {
    const std::string& line = job.CurrentLine(slot.number);
    // An empty current line means the queue was found empty at the last send step.
    if (line.empty()) continue;
    if (!slot.IsAvailable()) {
      // A port that cannot be used leaves no record; but a check of its line is not dropped: it
      // fails as never sent, or a job on a missing device would pass.
      if (checks.NotSent(slot.number, line, step, pass)) NoteCheckedLineRefused(slot);
      continue;
    }
    if (!lines.empty()) lines += "\r\n";
    if (!job.CurrentSent(slot.number)) {
      // Its port could not be opened, was lost, or lost at its write: the record is as for a
      // device that said nothing, but no check of it can pass.
      lines += MakeRecord(time, line, "", step, pass);
      const std::optional<CheckVerdict> verdict = checks.NotSent(slot.number, line, step, pass);
      if (verdict && !slot.loss.lost) NoteCheckedLineRefused(slot);
      reports.AddRecord(clock, now, slot.number, line, false, "", step, pass, verdict);
      continue;
    }
    AwaitedAnswer* awaited = held(slot);
    std::optional<PortLoss> loss;
    std::string_view bytes;
    std::uint64_t dropped = 0;
    if (awaited != nullptr) {
      loss = std::move(awaited->loss);
      bytes = awaited->bytes;
    } else {
      const std::size_t index = answer++;
      PortRead& read = answers.reads[index];
      std::string& read_bytes = answers.bytes[index];
      if (read.count < read_bytes.size()) read_bytes.resize(read.count);
      if (wait != nullptr) read_bytes.insert(0, wait->TakeKept(slot.number));
      loss = std::move(read.loss);
      dropped = read.dropped;
      bytes = read_bytes;
    }
    // An answer past the cap is recorded as far as it was kept, followed by nothing; the first
    // such answer of each port in the job is said once, by the problem lines.
    lines += MakeRecord(time, line, EncodeEscapes(bytes), step, pass);
    NoteAnswer(slot.traffic, clock, time, line, bytes);
    if (dropped > 0 && slot.long_answer.bytes == 0) {
      slot.long_answer = {bytes.size() + dropped, step, pass};
    }
    if (loss) NoteLost(ports, slot, std::move(loss->reason), step, pass);
    std::optional<CheckVerdict> verdict;
    if (loss && bytes.empty()) {
      // Gone before it said anything: whether the line ever reached it cannot be told, and an
      // answer that never came must not pass "#expect-not".
      ++slot.loss.steps_missed;
      verdict = checks.NotSent(slot.number, line, step, pass);
    } else {
      verdict = checks.Check(slot.number, line, bytes, step, pass, reports.SinceWritten(now));
    }
    std::optional<Tick> completed_at;
    if (awaited != nullptr && awaited->complete) completed_at = awaited->completed_at;
    reports.AddRecord(clock, now, slot.number, line, true, bytes, step, pass, verdict,
                      awaited != nullptr, completed_at);
  }
  reports.AddPortEvents(clock, ports.events);
  reports.FinishStep(checks);
  if (lines.empty()) return;
  AppendJobLog(log, lines);
  ShowRecords(records, lines);
}

}  // namespace tamarind
