#include "engine/send_step.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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

// Everything of SendStep but the write: the slot's next line is taken, its port opened and EdTx
// set; the bytes to write are left in `bytes` (empty when nothing is to be sent).
PortHandle PrepareSend(Model& model, PortSlot& slot, PortHandle handle, std::string& bytes) {
  bytes.clear();
  if (slot.queue.Empty()) {
    slot.current_line.clear();
    // The port stays open and owned by the slot until the job completes.
    return handle;
  }
  // The line is used up from here on, whether or not it can be sent; the receive step still
  // records it for an available port.
  slot.current_line = slot.queue.Line(0);
  slot.queue.Remove(0);
  const std::string_view payload = StripPrefix(slot.current_line);

  if (!slot.IsAvailable()) return handle;
  if (handle.IsNoPort()) {
    handle = OpenPort(model.ports, slot.name + "," + slot.settings).handle;
    if (handle.IsNoPort()) return kNoPort;
  }
  model.EdTx = slot.current_line;
  bytes = DecodeEscapes(payload);
  return handle;
}

}  // namespace

PortHandle SendStep(Model& model, PortSlot& slot, PortHandle handle) {
  std::string bytes;
  handle = PrepareSend(model, slot, handle, bytes);
  WritePort(handle, bytes);
  return handle;
}

void SendAllPorts(Model& model) {
  // Every slot's line is taken and its port opened first, in slot order (EdTx ends on the
  // highest-numbered slot that writes); then all ports are written together, so that ports that
  // take their bytes slowly wait side by side rather than one after another.
  std::array<std::string, kPortCount> bytes;
  std::array<PortWrite, kPortCount> writes;
  for (std::size_t i = 0; i < kPortCount; ++i) {
    PortSlot& slot = model.slots[i];
    slot.handle = PrepareSend(model, slot, slot.handle, bytes[i]);
    writes[i] = {slot.handle, bytes[i]};
  }
  WritePorts(writes);
}

}  // namespace tamarind
