#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"

namespace tamarind {

// Tells, besides what the window shows, what went wrong: each line of a handler's error, of the
// ports that have a device but cannot be used, of the port map's problems, of each port lost or
// back in a job and what the losses came to at its end, of each receive-log failure the engine
// raises and of the problems of each job's checks goes to a line sink, standard error by default
// ("tamarind: " before each line), so that a rig without a screen still hears of them. A window
// without a standard error (the Win32 one) gives its own sink. Toolkit-free, so every window
// reports alike.
class ProblemReporter {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  explicit ProblemReporter(LineSink sink = PrintToStandardError);

  // The error box's text for an error a handler raised (ErrorBoxText); its lines go to the sink
  // each time, for display (DisplayText).
  std::string ReportError(std::string_view message);

  // A line of news that is no problem (a job file that can be read again), said as it stands.
  void Say(std::string_view line) const;

  // After every handler, the start-up sequence first. The model's problem summary
  // (ProblemSummary), for the caption's mark and the tooltip, when it differs from the one
  // returned last; nothing while it stays the same. Each port that has a device is said once
  // when it is found unavailable (PortStateLine: why) and once each time its availability
  // changes after that; a port without a device, or available from the start, is not. The port
  // map's and the settings file's problems, a job file refused or that could not be emptied go to
  // the sink once each time they change (a job file too large to run once for each change of the
  // file), each log failure the engine raised since the last call once, and each notice and
  // problem of a job's checks once in that job.
  std::optional<std::string> ReportProblems(const Model& model);

  // After every handler, before ReportProblems: each port lost or back since the last call, said
  // once as a line (PortEventText) and returned, oldest first, for a front end that keeps a record
  // of them.
  std::vector<PortEvent> ReportPortEvents(const Model& model);

  // When a job has completed: how many of its ports were lost and for how many steps
  // (JobLossesText), said when any was; the text, "" when none was.
  std::string ReportJobLosses(const Model& model);

  // When a job has completed: each port that could not take some of its checked lines, how many
  // and why (CheckedLinesNotSentText), said once for the job.
  void ReportCheckedLinesNotSent(const Model& model);

  static void PrintToStandardError(std::string_view line);

 private:
  void SendLines(std::string_view text) const;
  void ReportPorts(const Model& model);

  LineSink sink_;
  std::string problems_shown_;  // in the caption's mark and the tooltip
  // Each port's line as last said; empty while nothing was said of it.
  std::array<std::string, kPortCount> port_lines_said_;
  std::string map_problems_said_;
  std::string settings_problems_said_;
  std::string job_file_said_;
  std::string job_file_refusal_said_;
  std::optional<FileVersion> too_large_said_;  // the too-large job file last said
  unsigned notices_job_ = 0;                   // model.job_file.JobsStarted() when last said
  std::vector<std::string> notices_said_;      // of that job's
  unsigned log_raises_said_ = 0;               // model.log.times_raised when last said
  std::uint64_t port_events_said_ = 0;         // model.ports.events.raised when last said
  unsigned check_problems_job_ = 0;            // model.checks.JobsStarted() when last said
  std::size_t check_problems_said_ = 0;        // of that job's
};

}  // namespace tamarind
