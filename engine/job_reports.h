#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "engine/checked_answer.h"
#include "engine/job_checks.h"
#include "engine/port_slot.h"

namespace tamarind {

// The reports beside the receive log that the command line asks for: the records of every step
// as JSON Lines (records_stream.h), appended once per step, and each checked job's JUnit report
// (junit_report.h), written whole when the job ends. Nothing is kept or written for a report that
// was not asked for. A report that cannot be written never stops a job: its failure is told
// once in each job that meets it, with the job's other problems.
class JobReports {
 public:
  // From the command line; "" for a report not asked for.
  void Ask(std::string junit_path, std::string records_path);
  bool RecordsAsked() const { return !records_path_.empty(); }
  bool JUnitAsked() const { return !junit_path_.empty(); }

  // The send step has written the lines of a step, at `now`.
  void LinesWritten(Tick now) { written_at_ = now; }

  // One record of the receive step: port `number` sent `line` (the bytes `sent_bytes`, when it was
  // written at all) and read `answer` at `now`; `verdict` when the line had checks. For a line
  // with "#until" lines (`awaited`), `completed_at` is when its answer was complete, if it was.
  void AddRecord(const Clock& clock, Tick now, int number, std::string_view line, bool written,
                 std::string_view answer, std::int64_t step, std::int64_t pass,
                 std::optional<CheckVerdict> verdict, bool awaited = false,
                 std::optional<Tick> completed_at = std::nullopt);
  // From the last write to `now`, for a line that was written.
  std::int64_t SinceWritten(Tick now) const { return static_cast<Tick>(now - written_at_); }

  // The ports lost or back since the last call, as event objects of the stream (the first call
  // takes every event the program has seen).
  void AddPortEvents(const Clock& clock, const PortEvents& events);

  // After the receive and send steps: what they added goes to the stream in one append.
  void FinishStep(JobChecks& checks);
  // When the job ends, after the verdict file: its JUnit report, when the job had checks.
  void FinishJob(JobChecks& checks);

 private:
  void Failed(JobChecks& checks, std::string_view what, const std::string& path,
              const std::string& why);

  std::string junit_path_;
  std::string records_path_;
  Tick written_at_ = 0;
  std::string step_records_;        // the records of the step being received
  std::uint64_t events_taken_ = 0;  // PortEvents::raised when last taken
  unsigned failed_in_job_ = 0;      // checks.JobsStarted() when the stream last failed
};

}  // namespace tamarind
