#include "ui/problem_reporter.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "ui/window_texts.h"

namespace tamarind {

ProblemReporter::ProblemReporter(LineSink sink) : sink_(std::move(sink)) {}

std::string ProblemReporter::ReportError(std::string_view message) {
  std::string text = ErrorBoxText(message);
  SendLines(DisplayText(text));
  return text;
}

void ProblemReporter::ReportHeldPorts(const Model& model) {
  // Who holds a port is worth saying where an unattended rig's output goes, not only in a tooltip.
  const std::string held = HeldPortsText(model);
  if (!held.empty()) SendLines(held);
}

std::optional<std::string> ProblemReporter::ReportProblems(const Model& model) {
  // Said for whoever runs the program headless: the port map's problems once, a log failure each
  // time the engine raises it (once in each job that meets it).
  const std::string map_problems = PortMapProblems(model.ports.context.map);
  if (map_problems != map_problems_said_) {
    map_problems_said_ = map_problems;
    if (!map_problems.empty()) SendLines(map_problems);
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

void ProblemReporter::PrintToStandardError(std::string_view line) {
  std::fprintf(stderr, "tamarind: %.*s\n", static_cast<int>(line.size()), line.data());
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
