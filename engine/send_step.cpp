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

// Everything of the send step for one port but the write: its next line is taken, its port
// opened and the last sent line set; the bytes to write are left in `bytes` (empty when nothing
// is to be sent).
void PrepareSend(PortSlots& ports, PortSlot& slot, RunningJob& job, std::string& bytes) {
  bytes.clear();
  LineList& queue = job.Queue(slot.number);
  std::string& current_line = job.CurrentLine(slot.number);
  bool& sent = job.CurrentSent(slot.number);
  sent = false;
  if (queue.Empty()) {
    current_line.clear();
    // The port stays open and owned by the slot until the job completes.
    return;
  }
  // The line is used up from here on, whether or not it can be sent; the receive step still
  // records it for an available port.
  current_line = queue.Line(0);
  queue.Remove(0);
  const std::string_view payload = StripPrefix(current_line);

  if (!slot.IsAvailable()) return;
  if (slot.handle.IsNoPort()) {
    // Opened at its first line, and at every line of a port whose device was lost until it is
    // found again: one open a line, bounded as every open is, so the other ports never wait
    // longer than that.
    slot.handle = OpenPort(ports.context, slot.name + "," + slot.settings).handle;
    if (slot.handle.IsNoPort()) {
      if (slot.loss.lost) ++slot.loss.steps_missed;
      return;
    }
    if (slot.loss.lost) NoteBack(ports, slot, StepOf(job), PassOf(job));
  }
  job.last_sent_line = current_line;
  bytes = DecodeEscapes(payload);
  sent = true;
}

}  // namespace

std::string BytesToSend(std::string_view line) {
  return DecodeEscapes(StripPrefix(line));
}

namespace {}  // namespace

void SendAllPorts(PortSlots& ports, RunningJob& job) {
  // Every port's line is taken and its port opened first, in port order (the last sent line ends
  // on the highest-numbered port that writes); then all ports are written together, so that
  // ports that take their bytes slowly wait side by side rather than one after another.
  std::array<std::string, kPortCount> bytes;
  std::array<PortWrite, kPortCount> writes;
  for (std::size_t i = 0; i < kPortCount; ++i) {
    PortSlot& slot = ports.slots[i];
    PrepareSend(ports, slot, job, bytes[i]);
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
}

}  // namespace tamarind
