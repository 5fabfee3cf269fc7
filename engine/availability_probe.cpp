#include "engine/availability_probe.h"

#include <string>
#include <utility>
#include <vector>

namespace tamarind {
namespace {

// The fixed settings every port is tried with, read once.
const PortSettings& ProbeSettings() {
  static const PortSettings settings = PortSettings::From(kDefaultPortSettings);
  return settings;
}

void Record(PortSlot& slot, OpenOutcome& opened) {
  slot.availability = opened.availability;
  slot.holder = std::move(opened.holder);
  ClosePort(opened.handle);
}

}  // namespace

void ProbePort(PortContext& context, PortSlot& slot) {
  slot.device = context.map.DevicePath(slot.name);
  const PortToOpen port{slot.name, ProbeSettings()};
  OpenOutcome opened = OpenPorts(context, {&port, 1}).front();
  Record(slot, opened);
}

void ProbeAllPorts(PortSlots& ports) {
  std::vector<PortToOpen> to_open;
  for (PortSlot& slot : ports.slots) {
    slot.device = ports.context.map.DevicePath(slot.name);
    to_open.push_back({slot.name, ProbeSettings()});
  }
  std::vector<OpenOutcome> opened = OpenPorts(ports.context, to_open);
  for (std::size_t i = 0; i < ports.slots.size(); ++i) Record(ports.slots[i], opened[i]);
}

}  // namespace tamarind
