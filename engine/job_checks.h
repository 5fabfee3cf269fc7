#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_list.h"
#include "base/outcome.h"
#include "base/port_numbering.h"
#include "engine/checked_answer.h"
#include "engine/expectations.h"
#include "engine/verdict_file.h"

namespace tamarind {

// How the checks of one port went in the current job.
struct PortChecks {
  std::int64_t checked = 0;
  std::int64_t passed = 0;
  bool last_failed = false;  // the port's latest checked answer failed

  std::int64_t Failed() const { return checked - passed; }
};

// The checks of the current job: its expectations, a verdict for every record they apply to,
// the tallies per port and for the job, and the problems of its expectation lines. Started afresh
// with each job and kept after it ends, for the window, until the next one starts. Knows nothing
// of ports or timers: the receive step hands it each record's port, line, answer, step and pass.
class JobChecks {
 public:
  // At the start of a job: reads its expectations from the job as loaded and forgets the last
  // job's verdicts. `step_timeout_ms` is the send interval, which an "#until" answer has to
  // complete in; the reports name it.
  void Start(const LineList& job, std::int64_t step_timeout_ms = 0);

  // The expectation lines under port `number`'s line at `step` (counted from 1), "#until" lines
  // among them; nullptr when it has none.
  const std::vector<Expectation>* ExpectationsFor(int number, std::int64_t step) const {
    return expectations_.For(number, step);
  }

  // From the start of a job on, keeps every checked answer whole (Answers) for a report; off, only
  // the verdict file's rows are kept. Stays as set for later jobs.
  void KeepAnswers(bool keep) { keep_answers_ = keep; }

  // The verdict hook of the receive step, for every record: checks `answer` (the bytes read) when
  // port `number`'s line at this step has expectations, and gives its verdict; nothing otherwise.
  // A line with "#until" lines is TIMEOUT when the answer holds none of their texts, whatever
  // its other expectations say.
  // `write_to_read_ms` is the time from writing the line to reading the answer, for the report.
  std::optional<CheckVerdict> Check(int number, std::string_view line, std::string_view answer,
                                    std::int64_t step, std::int64_t pass,
                                    std::optional<std::int64_t> write_to_read_ms = std::nullopt);

  // The verdict hook for a record whose line never went out (its port could not be opened, or
  // its device was lost): its checks, if any, are "NOT SENT" and count as failed, whatever they
  // ask; an absent answer must not pass "#expect-not".
  // Gives the verdict, like Check.
  std::optional<CheckVerdict> NotSent(int number, std::string_view line, std::int64_t step,
                                      std::int64_t pass);

  // At the end of the job, before its file is emptied: writes "RxVerdict.txt" whole when the job
  // had expectation lines (a job without any writes and removes nothing). When the file cannot be
  // written, an older verdict file is removed, so that it is never taken for this job's, and
  // the failure is added to Problems().
  void Finish();

  bool Asked() const { return expectations_.Asked(); }
  std::int64_t Checked() const { return checked_; }
  std::int64_t Failed() const { return checked_ - passed_; }
  // Every checked answer of the job, in the order recorded, while KeepAnswers is on.
  const std::vector<CheckedAnswer>& Answers() const { return answers_; }
  const PortChecks& Port(int number) const { return ports_[static_cast<std::size_t>(number - 1)]; }
  // The expectation lines left out and a verdict file or report that could not be written, one a
  // line.
  const std::vector<std::string>& Problems() const { return problems_; }
  // A report of this job that could not be written.
  void AddProblem(std::string problem) { problems_.push_back(std::move(problem)); }
  // Goes up by one at every Start, so that whoever reports the problems can tell the jobs apart.
  unsigned JobsStarted() const { return jobs_started_; }

  // The verdict file as it stands: the header, the check rows so far and the summary rows.
  std::string VerdictFileText() const;

 private:
  // `answer` as read, escaped for the verdict file here.
  CheckVerdict Note(int number, std::string_view line, const std::vector<Expectation>& expectations,
                    std::string_view answer, std::int64_t step, std::int64_t pass,
                    CheckVerdict verdict, std::optional<std::int64_t> write_to_read_ms);

  JobExpectations expectations_;
  std::string check_rows_;
  std::array<PortChecks, kPortCount> ports_{};
  std::int64_t checked_ = 0;
  std::int64_t passed_ = 0;
  std::vector<std::string> problems_;
  std::int64_t step_timeout_ms_ = 0;
  unsigned jobs_started_ = 0;
  bool keep_answers_ = false;
  std::vector<CheckedAnswer> answers_;
};

}  // namespace tamarind
