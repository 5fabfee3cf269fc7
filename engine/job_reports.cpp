#include "engine/job_reports.h"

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
                           std::int64_t pass, std::optional<Verdict> verdict) {
  if (!RecordsAsked()) return;
  const std::string sent_bytes = written ? BytesToSend(line) : std::string();
  step_records_ += RecordJsonLine(
      {.utc_ms = clock.UtcMilliseconds(),
       .port = number,
       .sent = line,
       .sent_bytes = sent_bytes,
       .answer = answer,
       .step = step,
       .pass = pass,
       .write_to_read_ms = written ? std::optional<std::int64_t>(SinceWritten(now)) : std::nullopt,
       .verdict = verdict});
}

void JobReports::FinishStep(JobChecks& checks) {
  if (step_records_.empty()) return;
  const Outcome appended = AppendToFile(records_path_, step_records_);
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
