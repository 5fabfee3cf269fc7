#include "ui/problem_reporter.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "base/escapes.h"
#include "ui/window_texts.h"

namespace tamarind {

ProblemReporter::ProblemReporter(LineSink sink) : sink_(std::move(sink)) {}

std::string ProblemReporter::ReportError(std::string_view message) {
  std::string text = ErrorBoxText(message);
  SendLines(DisplayText(text));
  return text;
}

void ProblemReporter::Say(std::string_view line) const {
  SendLines(line);
}

void ProblemReporter::ReportPorts(const Model& model) {
  // Why a port cannot be used is worth saying where an unattended rig's output goes, not only in
  // a tooltip; a port that can is worth a line only once it was said to be unusable. A default
  // device the machine does not have (a /dev/ttyS* or COM port nobody named) is no news.
  for (const PortSlot& slot : model.ports.slots) {
    std::string& said = port_lines_said_[static_cast<std::size_t>(slot.number - 1)];
    const bool unnamed_and_absent =
        slot.availability == Availability::Absent && !model.ports.context.map.Lists(slot.name);
    if (said.empty() && (slot.IsAvailable() || slot.availability == Availability::NotProbed ||
                         unnamed_and_absent)) {
      continue;
    }
    std::string line = unnamed_and_absent ? "" : PortStateLine(slot);
    if (line == said) continue;
    if (!line.empty()) SendLines(line);
    said = std::move(line);
  }
}

std::optional<std::string> ProblemReporter::ReportProblems(const Model& model) {
  ReportPorts(model);
  // Said for whoever runs the program headless: the port map's problems once, a log failure each
  // time the engine raises it (once in each job that meets it).
  const std::string map_problems = PortMapProblems(model.ports.context.map);
  if (map_problems != map_problems_said_) {
    map_problems_said_ = map_problems;
    if (!map_problems.empty()) SendLines(map_problems);
  }
  const auto say_when_changed = [this](const std::string& text, std::string& said) {
    if (text == said) return;
    said = text;
    if (!text.empty()) SendLines(text);
  };
  say_when_changed(SettingsProblems(model), settings_problems_said_);
  say_when_changed(JobFileRefusedText(model), job_file_refusal_said_);
  say_when_changed(JobFileNotEmptiedText(model), job_file_said_);
  // A job file too large to run: once for each change of the file that leaves it too large.
  if (model.job.file.TooLarge() != too_large_said_) {
    too_large_said_ = model.job.file.TooLarge();
    if (too_large_said_) SendLines(JobFileTooLargeText(model));
  }
  if (model.job.file.JobsStarted() != notices_job_) {
    notices_job_ = model.job.file.JobsStarted();
    notices_said_.clear();
  }
  const std::string notices = JobNotices(model);
  for (std::size_t start = 0; start < notices.size();) {
    const std::size_t end = std::min(notices.find('\n', start), notices.size());
    std::string notice = notices.substr(start, end - start);
    if (std::find(notices_said_.begin(), notices_said_.end(), notice) == notices_said_.end()) {
      SendLines(notice);
      notices_said_.push_back(std::move(notice));
    }
    start = end + 1;
  }
  if (model.log.times_raised != log_raises_said_) {
    log_raises_said_ = model.log.times_raised;
    SendLines(DisplayText(model.log.raised));
  }
  // The problems of the job's checks, each once in every job that has it.
  const JobChecks& checks = model.checks;
  if (checks.JobsStarted() != check_problems_job_) {
    check_problems_job_ = checks.JobsStarted();
    check_problems_said_ = 0;
  }
  for (; check_problems_said_ < checks.Problems().size(); ++check_problems_said_) {
    SendLines(DisplayText(checks.Problems()[check_problems_said_]));
  }
  std::string problems = ProblemSummary(model);
  if (problems == problems_shown_) return std::nullopt;
  problems_shown_ = problems;
  return problems;
}

std::vector<PortEvent> ProblemReporter::ReportPortEvents(const Model& model) {
  const PortEvents& events = model.ports.events;
  // Only the latest are kept: events older than those were never seen and are not said.
  const std::uint64_t oldest_kept = events.raised - events.latest.size();
  const std::uint64_t first_new = std::max(port_events_said_, oldest_kept);
  port_events_said_ = events.raised;
  std::vector<PortEvent> said(
      events.latest.begin() + static_cast<std::ptrdiff_t>(first_new - oldest_kept),
      events.latest.end());
  for (const PortEvent& event : said) SendLines(PortEventText(event));
  return said;
}

std::string ProblemReporter::ReportJobLosses(const Model& model) {
  std::string text = JobLossesText(model.ports);
  if (!text.empty()) SendLines(text);
  return text;
}

void ProblemReporter::ReportCheckedLinesNotSent(const Model& model) {
  const std::string text = CheckedLinesNotSentText(model.ports);
  if (!text.empty()) SendLines(text);
}

void ProblemReporter::PrintToStandardError(std::string_view line) {
  // The line may quote a device, a server, a job line or a file: a terminal must get none of
  // their control bytes.
  const std::string shown = EscapeForTerminal(line);
  std::fprintf(stderr, "tamarind: %.*s\n", static_cast<int>(shown.size()), shown.data());
}

void ProblemReporter::SendLines(std::string_view text) const {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    sink_(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace tamarind
