#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/line_list.h"
#include "base/port_numbering.h"
#include "engine/job_file.h"
#include "engine/port_queue.h"

namespace tamarind {

// What the last-sent field shows while no line has been sent in the job ("送信データ").
inline constexpr const char* kIdleLastSentLine = "送信データ";

// The job the program runs: the file as loaded, each port's queue of the pass, the counters and
// the due time of the next step, and what the jobs so far came to. Between jobs it keeps the
// last one's counts.
struct RunningJob {
  JobFile file;          // the job file as a hand-off: what was taken, whether it was emptied
  LineList as_loaded;    // the job file as the latest poll loaded it
  LineList pass_source;  // what each pass fills the queues from, copied from as_loaded
  // Per port, slots counted from 0: this pass's lines still to be sent (sharing the pass source's
  // lines), and the line last taken off the queue ("" once the queue was found empty).
  std::array<PortQueue, kPortCount> queues;
  std::array<std::string, kPortCount> current_lines;
  // Per port: its current line went out at the last send step. Not for a line of an unavailable
  // port, of a port that could not be opened or was lost, or whose write found the device gone.
  std::array<bool, kPortCount> current_sent{};
  std::string last_sent_line = kIdleLastSentLine;  // the line a port was last written, as sent

  // Read from the typed texts when the job starts (the interval) and at the end of every pass
  // (the repeat count), as the program reads them.
  std::int32_t send_interval_ms = 0;  // the interval steps are due by
  std::int32_t repeat_count = 0;      // passes to run after the first

  std::int32_t step_count = 0;  // steps of this pass so far
  std::int32_t pass_count = 0;  // passes of this job so far
  Tick next_step_due = 0;       // on the step timer's own grid
  // How the records' times are written: the locale's time style, read when the job starts, so
  // that a step formats its time without asking the platform again.
  TimeStyle time_style;

  std::int64_t jobs_completed = 0;
  bool last_job_reached_a_device = false;  // a port of the last completed job was opened

  PortQueue& Queue(int number) { return queues[static_cast<std::size_t>(number - 1)]; }
  const PortQueue& Queue(int number) const { return queues[static_cast<std::size_t>(number - 1)]; }
  std::string& CurrentLine(int number) {
    return current_lines[static_cast<std::size_t>(number - 1)];
  }
  const std::string& CurrentLine(int number) const {
    return current_lines[static_cast<std::size_t>(number - 1)];
  }
  bool& CurrentSent(int number) { return current_sent[static_cast<std::size_t>(number - 1)]; }
  bool CurrentSent(int number) const { return current_sent[static_cast<std::size_t>(number - 1)]; }
};

}  // namespace tamarind
