#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line_list.h"
#include "engine/job_checks.h"
#include "engine/job_file.h"
#include "engine/port_slot.h"
#include "engine/step_timer.h"
#include "ports/port_channel.h"

namespace tamarind {

inline constexpr const char* kEdTxIdle = "送信データ";

// How writing the receive log goes, as the window reports it. A write that fails never stops the
// program; its failure is raised once in each job that meets it (and once by the start-up header),
// and the window's caption is marked while the log is failing.
struct LogHealth {
  std::string problem;         // why the last write failed; "" once a write succeeded again
  std::string raised;          // the failure raised last, for the window to say
  unsigned times_raised = 0;   // goes up by one at each raise
  bool raised_in_job = false;  // raised since the running job started
};

// How reading the settings file went. One that cannot be read at start-up (held open by an editor,
// a folder in its place) is read again at every poll; until it is, no port is probed and no job is
// taken, so that no job is run without its port settings.
struct SettingsHealth {
  bool waiting = false;                 // not read yet: the start-up is not finished
  std::string why_unread;               // while waiting, why the last read failed
  std::optional<std::size_t> nul_line;  // the line, counted from 1, that held a NUL byte
};

// Everything the program knows, as plain data: the thirty port slots and the window-wide state.
// The window only shows it and feeds the user's edits into it; the engine's handlers change it.
// Lives as long as the program. Fields that mirror a control keep its name (EdTm, Me1); the
// others say in a comment which design name they stand for (the README's glossary has them all).
struct Model {
  Model();

  std::array<PortSlot, kPortCount> slots;  // slots[0] is COM1
  PortSlot& Slot(int number) { return slots[static_cast<std::size_t>(number - 1)]; }

  LineList job_buffer;        // COMall_D: the job as loaded; also the settings file's scratch list
  LineList job_working_copy;  // COMall_tmp: what each pass fills the queues from
  LineList Me1;               // the latest records of the current job, as shown (records_box.h)
  // What has happened to Me1, for a window to bring its box up to date without comparing lines:
  // records added since the program started (the oldest may have left Me1 since), and clears.
  std::uint64_t records_added = 0;
  std::uint64_t records_cleared = 0;

  std::string EdTx = kEdTxIdle;  // the line last sent
  std::string EdTm = "500";      // send interval, milliseconds, as typed
  std::string EdCnt = "0";       // repeat count, as typed
  bool EdTm_enabled = true;

  bool poll_timer_enabled = true;         // Timer1, 3000 ms: OnPollTick
  bool step_timer_enabled = false;        // Timer2, 100 ms: OnStepTick
  StepTimerSwitch* step_timer = nullptr;  // the window's, switched along with step_timer_enabled

  std::int32_t step_count = 0;  // StepCount: steps of this pass so far
  std::int32_t pass_count = 0;  // PassCount: passes of this job so far
  // Times on the step timer's own 100 ms grid, which starts at the tick count read when the timer
  // was switched on.
  Tick next_step_due = 0;   // NextDue: when the next step is due
  Tick step_tick_time = 0;  // the latest step tick's time on the grid
  Tick step_tick_read = 0;  // the tick count read at that tick

  JobFile job_file;  // the job file as a hand-off: what was taken, whether it could be emptied
  JobChecks checks;  // the running or last job's expectations and verdicts
  std::int64_t jobs_completed = 0;
  bool last_job_reached_a_device = false;  // a port of the last completed job was opened

  PortContext ports;                    // port map and the shared device-control record
  const Clock* clock = &SystemClock();  // injectable for tests

  LogHealth log;  // how writing the receive log goes

  SettingsHealth settings_health;  // how reading the settings file went
};

}  // namespace tamarind
