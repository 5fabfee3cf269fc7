#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/port_numbering.h"
#include "engine/model.h"

namespace tamarind {

// The dry run: what the job in the job file would do, found the way a job finds it, without
// running it. The settings file and the port map are read and the ports probed as at start-up;
// the job file is read as a poll reads it, but not taken; nothing is sent, nothing is emptied,
// and the receive log is not written.

// Why the dry run found no job to look at.
enum class DryRunJob {
  Found,        // the file holds a line for some port
  Missing,      // there is no job file
  Unreadable,   // it cannot be opened or read, or another program holds it open for writing
  NoPortLines,  // it is empty, or none of its lines has a port marker
};

// A job line as one port would get it, with the checks under it.
struct DryRunLine {
  std::size_t line_number = 0;      // in the job file, counted from 1
  int port = 0;                     // 1 … 30
  std::string text;                 // the line as read (bytes, at most LineList::kMaxLineRead)
  std::vector<std::string> checks;  // its expectation lines as written, in the file's order
};

// What one port would get in each pass.
struct DryRunPort {
  std::int64_t lines = 0;
  std::int64_t checked_lines = 0;  // lines with at least one expectation under them
};

struct DryRun {
  // Only this many of the lines that cannot be sent are kept one by one; all are counted.
  static constexpr std::size_t kLinesListedAtMost = 100;

  bool settings_read = true;     // false: no job would be taken until they can be read
  std::string settings_why_not;  // then why, in the system's words
  DryRunJob job = DryRunJob::Found;
  std::string job_why_not;  // with Missing or Unreadable, in the system's words

  std::array<DryRunPort, kPortCount> ports{};  // ports[0] is COM1
  // The lines whose port cannot take them, in the order of the file and, within a line, of the
  // ports; the first kLinesListedAtMost of them.
  std::vector<DryRunLine> not_sent;
  std::int64_t lines_not_sent = 0;   // per pass, all of them
  std::int64_t checks_not_made = 0;  // per pass: checked lines not sent, and ignored expectations
  // The expectation lines left out ("TxData.txt line 4 ignored (follows no job line): #expect OK").
  std::vector<std::string> ignored_expectations;

  std::int32_t interval_ms = 0;     // as the job would use it, raised to the lowest allowed
  std::int32_t step_period_ms = 0;  // the interval rounded up to the step timer's next tick
  std::int64_t steps = 0;           // of a pass: the longest queue
  std::int64_t passes = 0;          // the repeat count and one
  std::int64_t duration_ms = 0;     // steps × step period × passes (at most INT64_MAX)

  DryRunPort& Port(int number) { return ports[static_cast<std::size_t>(number - 1)]; }
  const DryRunPort& Port(int number) const { return ports[static_cast<std::size_t>(number - 1)]; }
  // Every line of the job could be sent and every check made.
  bool AllCanBeSent() const { return lines_not_sent == 0 && checks_not_made == 0; }
};

// A port a job could send lines to: the probe found it available and its settings are understood.
// (A port that has no device, is unavailable, or whose settings line is not understood cannot.)
bool PortCanTakeLines(const PortSlot& slot);

// Reads the settings into `model` (the ports' settings and the typed interval and repeat count),
// reads the port map and probes the ports into `model.ports` as the start-up does, then reads the
// job file and works out what its job would do. Writes nothing.
DryRun RunDryRun(Model& model);

}  // namespace tamarind
