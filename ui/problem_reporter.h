#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"

namespace tamarind {

// Tells, besides what the window shows, what went wrong: each line of a handler's error, of the
// ports held by other programs, of the port map's problems, of each port lost or back in a job
// and what the losses came to at its end, of each receive-log failure the
// engine raises and of the problems of each job's checks goes to a line sink, standard error by
// default ("tamarind: " before each line), so that a rig without a screen still hears of them. A
// window without a standard error (the Win32 one) gives its own sink. Toolkit-free, so every window
// reports alike.
class ProblemReporter {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  explicit ProblemReporter(LineSink sink = PrintToStandardError);

  // The error box's text for an error a handler raised (ErrorBoxText); its lines go to the sink
  // each time, for display (DisplayText).
  std::string ReportError(std::string_view message);

  // After the start-up sequence: who holds the ports the probe found held by another program.
  void ReportHeldPorts(const Model& model);

  // After every handler. The model's problem summary (ProblemSummary), for the caption's mark and
  // the tooltip, when it differs from the one returned last; nothing while it stays the same.
  // The port map's problems go to the sink once each time they change, each log failure the
  // engine raised since the last call once, and each problem of a job's checks once in that job.
  std::optional<std::string> ReportProblems(const Model& model);

  // After every handler, before ReportProblems: each port lost or back since the last call, said
  // once as a line (PortEventText) and returned, oldest first, for a front end that keeps a record
  // of them.
  std::vector<PortEvent> ReportPortEvents(const Model& model);

  // When a job has completed: how many of its ports were lost and for how many steps
  // (JobLossesText), said when any was; the text, "" when none was.
  std::string ReportJobLosses(const Model& model);

  static void PrintToStandardError(std::string_view line);

 private:
  void SendLines(std::string_view text) const;

  LineSink sink_;
  std::string problems_shown_;  // in the caption's mark and the tooltip
  std::string map_problems_said_;
  unsigned log_raises_said_ = 0;         // model.log.times_raised when last said
  std::uint64_t port_events_said_ = 0;   // model.ports.events.raised when last said
  unsigned check_problems_job_ = 0;      // model.checks.JobsStarted() when last said
  std::size_t check_problems_said_ = 0;  // of that job's
};

}  // namespace tamarind
