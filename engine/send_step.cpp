#include "engine/send_step.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/escapes.h"

namespace tamarind {
namespace {

// The addressing prefix ends at the first comma among the line's first ten characters; with no
// comma there, the first eleven characters go.
std::string_view StripPrefix(std::string_view line) {
  constexpr std::size_t kPrefixSearch = 10;
  const std::size_t comma = line.substr(0, kPrefixSearch).find(',');
  const std::size_t cut = (comma == std::string_view::npos ? kPrefixSearch : comma) + 1;
  return line.substr(std::min(cut, line.size()));
}

// The step and pass the lines now sent are recorded at, counted from 1.
std::int64_t StepOf(const RunningJob& job) {
  return std::int64_t{job.step_count} + 1;
}
std::int64_t PassOf(const RunningJob& job) {
  return std::int64_t{job.pass_count} + 1;
}

// The first half of the send step for one port: its next line is taken as its current line.
// True when the line is to be sent on an available port.
bool TakeLine(const PortSlot& slot, RunningJob& job) {
  PortQueue& queue = job.Queue(slot.number);
  std::string& current_line = job.CurrentLine(slot.number);
  bool& sent = job.CurrentSent(slot.number);
  sent = false;
  if (queue.Empty()) {
    current_line.clear();
    // The port stays open and owned by the slot until the job completes.
    return false;
  }
  // The line is used up from here on, whether or not it can be sent; the receive step still
  // records it for an available port.
  current_line = queue.Line(0);
  queue.Remove(0);
  return slot.IsAvailable();
}

}  // namespace

std::string BytesToSend(std::string_view line) {
  return DecodeEscapes(StripPrefix(line));
}

namespace {}  // namespace

void SendAllPorts(PortSlots& ports, RunningJob& job) {
  // Every port's line is taken first, then the ports that send and have none open are opened
  // together (ports on other machines connect side by side), then the last sent line is noted in
  // port order (it ends on the highest-numbered port that writes), and all ports are written
  // together, so that ports that take their bytes slowly wait side by side rather than one after
  // another.
  std::array<int, kPortCount> sending{};
  std::size_t sending_count = 0;
  for (const PortSlot& slot : ports.slots) {
    if (TakeLine(slot, job)) sending[sending_count++] = slot.number;
  }
  // A device that opened but did not take its port's settings (a rate its UART cannot do) is not
  // used at others: the port is said as lost, with the setting, and from then on tried at each
  // of its lines like any lost port. A port that merely does not open is not lost: it was never
  // there for the job, and its lines are not sent.
  for (PortOpenFailure& failure :
       OpenSlotPorts(ports, std::span<const int>(sending.data(), sending_count))) {
    PortSlot& slot = ports.Slot(failure.number);
    if (failure.why == Availability::SettingNotTaken && !slot.loss.lost) {
      NoteLost(ports, slot, std::move(failure.reason), StepOf(job), PassOf(job));
    }
  }

  std::array<std::string, kPortCount> bytes;
  std::array<PortWrite, kPortCount> writes;
  for (std::size_t k = 0; k < sending_count; ++k) {
    PortSlot& slot = ports.Slot(sending[k]);
    if (slot.handle.IsNoPort()) {
      if (slot.loss.lost) ++slot.loss.steps_missed;
      continue;
    }
    // A lost port has no port until an open finds its device again: this one just did.
    if (slot.loss.lost) NoteBack(ports, slot, StepOf(job), PassOf(job));
    const std::string& current_line = job.CurrentLine(slot.number);
    job.last_sent_line = current_line;
    job.CurrentSent(slot.number) = true;
    const std::size_t i = static_cast<std::size_t>(slot.number - 1);
    bytes[i] = DecodeEscapes(StripPrefix(current_line));
    writes[i] = {slot.handle, bytes[i]};
  }
  // A port whose device a write found gone is let go of at once; its line did not go out.
  for (PortLoss& loss : WritePorts(writes)) {
    const auto gone = std::ranges::find(ports.slots, loss.port, &PortSlot::handle);
    if (gone == ports.slots.end()) continue;
    NoteLost(ports, *gone, std::move(loss.reason), StepOf(job), PassOf(job));
    ++gone->loss.steps_missed;
    job.CurrentSent(gone->number) = false;
  }
  for (std::size_t k = 0; k < sending_count; ++k) {
    PortSlot& slot = ports.Slot(sending[k]);
    if (!job.CurrentSent(slot.number)) continue;
    ++slot.traffic.lines_sent;
    slot.traffic.bytes_sent +=
        static_cast<std::int64_t>(bytes[static_cast<std::size_t>(slot.number - 1)].size());
  }
}

}  // namespace tamarind
