/*
 * Turns the answers recorded during a job into verdicts against that job's expectation lines,
 * tallies them per port and for the whole job, and builds and writes the verdict file. Start must
 * come first: it resets everything and reads the expectations. Check and NotSent then look up the
 * expectation group for a port and step and hand it to Note, which counts the record, appends a
 * check row and, when asked, keeps the answer. Finish writes the file once, at the end of the job.
 */
#include "engine/job_checks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/escapes.h"
#include "base/file_access.h"
#include "engine/verdict_file.h"

namespace tamarind {
namespace {

// Joins the lines as written with single spaces, for example "#expect OK #expect-not ERROR".
std::string WrittenTogether(const std::vector<Expectation>& expectations) {
  std::string written;
  for (const Expectation& expectation : expectations) {
    if (!written.empty()) written += ' ';
    written += expectation.written;
  }
  return written;
}

bool IsUntil(const Expectation& expectation) {
  return expectation.kind == ExpectationKind::Until;
}

// "OK<0d><0a> or ERROR<0d><0a>": the texts of the "#until" lines as written.
std::string UntilTexts(const std::vector<Expectation>& expectations) {
  std::string texts;
  for (const Expectation& expectation : expectations) {
    if (!IsUntil(expectation)) continue;
    if (!texts.empty()) texts += " or ";
    texts += std::string_view(expectation.written).substr(kUntilPrefix.size());
  }
  return texts;
}

// "#until" lines only decide whether the answer is complete, and that is settled first. The other
// expectations must all hold. For example, with "#until OK" and "#expect-not ERROR", the answer
// "ERROR OK" is complete but fails; the answer "ERR" is TIMEOUT.
CheckVerdict VerdictOf(const std::vector<Expectation>& expectations, std::string_view answer) {
  const bool waits = std::ranges::any_of(expectations, IsUntil);
  const bool complete =
      !waits || std::ranges::any_of(expectations, [answer](const Expectation& expectation) {
        return IsUntil(expectation) && expectation.HoldsFor(answer);
      });
  if (!complete) return CheckVerdict::Timeout;
  const bool passed = std::ranges::all_of(expectations, [answer](const Expectation& expectation) {
    return IsUntil(expectation) || expectation.HoldsFor(answer);
  });
  return passed ? CheckVerdict::Pass : CheckVerdict::Fail;
}

}  // namespace

void JobChecks::Start(const LineList& job, std::int64_t step_timeout_ms) {
  // The reset below wipes every field, so the job counter and the keep-answers setting are saved
  // first; this is how both survive from job to job.
  const unsigned jobs_started = jobs_started_ + 1;
  const bool keep_answers = keep_answers_;
  *this = JobChecks();
  jobs_started_ = jobs_started;
  keep_answers_ = keep_answers;
  expectations_ = JobExpectations::Read(job);
  step_timeout_ms_ = step_timeout_ms;
  // This is a copy, so Finish and AddProblem append to the checks' own list and never change the
  // expectations' list.
  problems_ = expectations_.Problems();
}

std::optional<CheckVerdict> JobChecks::Check(int number, std::string_view line,
                                             std::string_view answer, std::int64_t step,
                                             std::int64_t pass,
                                             std::optional<std::int64_t> write_to_read_ms) {
  const std::vector<Expectation>* expectations = expectations_.For(number, step);
  if (expectations == nullptr) return std::nullopt;
  return Note(number, line, *expectations, answer, step, pass, VerdictOf(*expectations, answer),
              write_to_read_ms);
}

std::optional<CheckVerdict> JobChecks::NotSent(int number, std::string_view line, std::int64_t step,
                                               std::int64_t pass) {
  const std::vector<Expectation>* expectations = expectations_.For(number, step);
  if (expectations == nullptr) return std::nullopt;
  // The answer is empty and the verdict is fixed, so no expectation is evaluated; an "#expect-not"
  // cannot pass on an answer that never came.
  return Note(number, line, *expectations, "", step, pass, CheckVerdict::NotSent, std::nullopt);
}

CheckVerdict JobChecks::Note(int number, std::string_view line,
                             const std::vector<Expectation>& expectations, std::string_view answer,
                             std::int64_t step, std::int64_t pass, CheckVerdict verdict,
                             std::optional<std::int64_t> write_to_read_ms) {
  const bool passed = verdict == CheckVerdict::Pass;
  // The index is in range: Note is only reached after For found a group, and For gives nullptr for
  // any number that is not a port number.
  PortChecks& port = ports_[static_cast<std::size_t>(number - 1)];
  ++port.checked;
  ++checked_;
  if (passed) {
    ++port.passed;
    ++passed_;
  }
  // Every verdict but Pass counts as a failure here, so TIMEOUT and NOT SENT set the flag too.
  port.last_failed = !passed;
  std::string expected = WrittenTogether(expectations);
  // An answer longer than a report holds is cut, and the cut is marked with "…", which the
  // escape notation never writes (it escapes every byte past ASCII).
  const std::string_view kept = answer.substr(0, kReportAnswerBytes);
  std::string answer_cell = EncodeEscapes(kept);
  if (kept.size() < answer.size()) answer_cell += "…";
  check_rows_ += CheckRow(pass, step, PortName(number), line, expected, answer_cell, verdict);
  if (keep_answers_) {
    // A passed answer is stored empty, but answer_length still records its full size.
    answers_.push_back({.port = number,
                        .sent = std::string(line),
                        .expected = std::move(expected),
                        .answer = std::string(passed ? std::string_view() : kept),
                        .answer_length = answer.size(),
                        .step = step,
                        .pass = pass,
                        .verdict = verdict,
                        .write_to_read_ms = write_to_read_ms,
                        .until = UntilTexts(expectations),
                        .step_timeout_ms = step_timeout_ms_});
  }
  return verdict;
}

std::string JobChecks::VerdictFileText() const {
  std::string text = VerdictHeaderRow() + check_rows_;
  for (int number = 1; number <= kPortCount; ++number) {
    const PortChecks& port = Port(number);
    // Only ports that had at least one check get a summary row. The job row always follows.
    if (port.checked > 0) text += SummaryRow("port", PortName(number), port.checked, port.passed);
  }
  text += SummaryRow("job", "", checked_, passed_);
  return text;
}

void JobChecks::Finish() {
  // A job without expectation lines neither writes nor removes the file.
  if (!Asked()) return;
  const Outcome written = ReplaceFileAtomically(kVerdictFileName, VerdictFileText());
  if (written.ok) return;
  // An earlier job's verdicts must not pass for this one's; but only a file of the program's own
  // kind goes, never a link, nor a name of a file with other hard links, put there by another.
  std::error_code ignored;
  // Neither call follows a link, and the error_code overloads do not throw. On any error the type
  // is not regular, or the count is not 1, so the file stays in place.
  if (std::filesystem::symlink_status(kVerdictFileName, ignored).type() ==
          std::filesystem::file_type::regular &&
      std::filesystem::hard_link_count(kVerdictFileName, ignored) == 1) {
    std::filesystem::remove(kVerdictFileName, ignored);
  }
  problems_.push_back(std::string("Cannot write the verdicts ") + kVerdictFileName + ": " +
                      written.why);
}

}  // namespace tamarind
