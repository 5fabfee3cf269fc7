/*
 * Collects each step's JSON Lines records in step_records_ and appends them to the records file in
 * one write at FinishStep, and writes the JUnit report from the checks' answers at FinishJob. Ask
 * sets the paths, and an empty path turns its report off. Write failures become job problems
 * through Failed.
 */
#include "engine/job_reports.h"

#include <algorithm>
#include <utility>

#include "base/file_access.h"
#include "engine/junit_report.h"
#include "engine/records_stream.h"
#include "engine/send_step.h"

namespace tamarind {

void JobReports::Ask(std::string junit_path, std::string records_path) {
  junit_path_ = std::move(junit_path);
  records_path_ = std::move(records_path);
}

void JobReports::AddRecord(const Clock& clock, Tick now, int number, std::string_view line,
                           bool written, std::string_view answer, std::int64_t step,
                           std::int64_t pass, std::optional<CheckVerdict> verdict, bool awaited,
                           std::optional<Tick> completed_at) {
  if (!RecordsAsked()) return;
  // A line that was not written has no sent bytes and, below, no write-to-read time.
  const std::string sent_bytes = written ? BytesToSend(line) : std::string();
  std::optional<AnswerCompletion> completion;
  if (awaited) {
    completion.emplace();
    // Only an awaited, written line whose answer completed gets a completion time; any other
    // awaited line gets an empty completion.
    if (completed_at && written) completion->write_to_complete_ms = SinceWritten(*completed_at);
  }
  step_records_ += RecordJsonLine(
      {.utc_ms = clock.UtcMilliseconds(),
       .port = number,
       .sent = line,
       .sent_bytes = sent_bytes,
       .answer = answer,
       .step = step,
       .pass = pass,
       .write_to_read_ms = written ? std::optional<std::int64_t>(SinceWritten(now)) : std::nullopt,
       .verdict = verdict},
      completion);
}

void JobReports::AddPortEvents(const Clock& clock, const PortEvents& events) {
  // events_taken_ advances even when records are not asked or nothing is new, so a later call
  // takes only events raised after this one.
  const std::uint64_t fresh = events.raised - events_taken_;
  events_taken_ = events.raised;
  if (!RecordsAsked() || fresh == 0) return;
  // The deque keeps only the latest events: fewer than are new when a port came and went more
  // often than it keeps.
  const std::size_t count = std::min<std::uint64_t>(fresh, events.latest.size());
  // Example: 5 fresh with 1024 kept starts at index 1019 and takes the last five, oldest first.
  for (std::size_t at = events.latest.size() - count; at < events.latest.size(); ++at) {
    step_records_ += PortEventJsonLine(clock.UtcMilliseconds(), events.latest[at]);
  }
}

void JobReports::FinishStep(JobChecks& checks) {
  if (step_records_.empty()) return;
  const Outcome appended = AppendToFile(records_path_, step_records_);
  // Cleared even when the append failed, so a failed step's records are dropped, not retried with
  // the next step.
  step_records_.clear();
  if (!appended.ok) Failed(checks, "records", records_path_, appended.why);
}

void JobReports::FinishJob(JobChecks& checks) {
  if (!JUnitAsked() || !checks.Asked()) return;
  const Outcome written = WriteJUnitReport(junit_path_, checks.Answers());
  if (!written.ok) Failed(checks, "JUnit report", junit_path_, written.why);
}

void JobReports::Failed(JobChecks& checks, std::string_view what, const std::string& path,
                        const std::string& why) {
  // Said once in each job, however many steps meet it.
  if (what == "records" && failed_in_job_ == checks.JobsStarted()) return;
  if (what == "records") failed_in_job_ = checks.JobsStarted();
  checks.AddProblem("Cannot write the " + std::string(what) + " " + path + ": " + why);
}

}  // namespace tamarind
