#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "base/port_numbering.h"
#include "ports/availability.h"
#include "ports/port_channel.h"
#include "ports/port_handle.h"
#include "ports/port_settings.h"

namespace tamarind {

// How a port's device has fared in the current job (or the last one, until the next starts):
// whether it went away and has not been found again, why and when, and how often and for how long
// it was gone in the job.
struct PortLossState {
  bool lost = false;      // gone since `step` of `pass`, not yet back
  std::string reason;     // the system's words for the latest loss
  std::int64_t step = 0;  // the step and pass of the latest loss, counted from 1
  std::int64_t pass = 0;
  std::int64_t times_lost = 0;    // in this job
  std::int64_t steps_missed = 0;  // lines of this job that fell due while the port was lost
};

// What went through a port since the program started, for whoever watches the rig: counters that
// only grow, and its latest record (the answer cut to kLastAnswerKept bytes).
struct PortTraffic {
  static constexpr std::size_t kLastAnswerKept = 1024;

  std::int64_t lines_sent = 0;
  std::int64_t bytes_sent = 0;
  std::int64_t bytes_received = 0;
  std::int64_t last_answer_utc_ms = 0;  // when its latest answer was read; 0 before the first
  std::string last_time;                // the latest record: its time text, line and answer
  std::string last_line;
  std::string last_answer;
};

// The checked lines of the current job (or the last one, until the next starts) that a port could
// not take: unavailable since the probe, or its open refused when the job came to it.
struct PortRefusals {
  std::int64_t checked_not_sent = 0;
  std::string reason;  // why, as WhyPortCannotTakeLines said it for the latest of them
};

// The first answer of the current job (or the last one, until the next starts) that passed the
// cap on what is kept of an answer (kAnswerKeptBytes): how many bytes the port gave in that step,
// and when. Said once per port and job.
struct PortLongAnswer {
  std::uint64_t bytes = 0;  // kept and dropped together; 0 while no answer passed the cap
  std::int64_t step = 0;    // counted from 1
  std::int64_t pass = 0;
};

// One of the thirty ports COM1 … COM30: its settings, what the probe found, and its port while a
// job has it open.
struct PortSlot {
  int number = 0;    // 1 … 30
  std::string name;  // "COM1" … "COM30"; never changes
  // Its line of the settings file, read when the file is loaded.
  PortSettings settings = PortSettings::From(kDefaultPortSettings);
  Availability availability = Availability::NotProbed;  // set once by the probe
  // Why not, in more words, when the probe found out: with HeldByOther who ("ModemManager (pid
  // 812)"), with PermissionDenied the group to join ("dialout").
  std::string holder;
  std::string group;   // with PermissionDenied: the group whose members may open it ("dialout")
  std::string device;  // the device the port map gave it, for the window to show
  // With BadSettings: which settings line, and what is wrong with it.
  std::string settings_problem;
  PortHandle handle = kNoPort;  // open from the job line that first used it to the job's end
  PortLossState loss;           // a lost port has no handle and is opened again at its next line
  PortTraffic traffic;
  // Why the job's latest open of this port failed (Describe's words), "" after one that opened.
  std::string open_refused;
  PortRefusals refusals;
  PortLongAnswer long_answer;  // its first answer in the job that was cut to the cap

  bool IsAvailable() const { return tamarind::IsAvailable(availability); }
};

// A port of the job whose device went away, or came back: said once, at the step it happened.
struct PortEvent {
  enum class Kind { Lost, Back };
  Kind kind = Kind::Lost;
  int number = 0;         // the port, 1 … 30
  std::int64_t step = 0;  // counted from 1, as in the records
  std::int64_t pass = 0;
  std::string reason;  // with Lost: the system's words ("write: Input/output error (EIO)")

  friend bool operator==(const PortEvent&, const PortEvent&) = default;
};

// The losses and returns of ports so far, for whoever tells of them: the latest ones and how many
// there have been since the program started, so that a reader that keeps the count takes exactly
// the new ones. Bounded: a port that comes and goes at every step for hours keeps only the latest.
struct PortEvents {
  static constexpr std::size_t kKeptAtMost = 1024;

  std::deque<PortEvent> latest;
  std::uint64_t raised = 0;  // every event ever added; the last of them is latest.back()

  void Add(PortEvent event);
};

// The thirty ports and what every open shares: the port map read at start-up and the one
// device-control record; and what became of ports whose device went away during a job.
struct PortSlots {
  PortSlots();

  std::array<PortSlot, kPortCount> slots;  // slots[0] is COM1
  PortContext context;
  PortEvents events;

  PortSlot& Slot(int number) { return slots[static_cast<std::size_t>(number - 1)]; }
  const PortSlot& Slot(int number) const { return slots[static_cast<std::size_t>(number - 1)]; }
};

// Lets go of the port of `slot` whose device a read or write at `step` of `pass` found gone
// (ReleaseLostPort: its lock file removed, its descriptor closed) and notes it as lost, with the
// reason, until an open at a later line finds the device again.
void NoteLost(PortSlots& ports, PortSlot& slot, std::string reason, std::int64_t step,
              std::int64_t pass);

// The lost port of `slot` was opened again at `step` of `pass`: it takes part from there on.
void NoteBack(PortSlots& ports, PortSlot& slot, std::int64_t step, std::int64_t pass);

// Forgets the last job's losses, refused lines and cut answers, at the start of a job.
void ForgetLosses(PortSlots& ports);

// Opens the ports of the slots `numbers` names (in ascending order) that have none open, each
// with its own settings, in one go: ports on other machines among them are connected together,
// so many hosts that do not answer cost one connection bound, not one each. A port that does not
// open keeps no port and notes why in `open_refused`; its slot's availability is left as the probe
// found it. Returns the ports
// that did not open, with why.
struct PortOpenFailure {
  int number = 0;
  Availability why = Availability::OpenFailed;
  std::string reason;  // "setting refused by the device: 230400 baud (the device keeps 38400)"
};
std::vector<PortOpenFailure> OpenSlotPorts(PortSlots& ports, std::span<const int> numbers);

}  // namespace tamarind
