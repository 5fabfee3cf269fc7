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

// A port whose device an earlier port of the map already leads to is never opened: it would be
// refused as held by this very program, and the two would take each other's answers.
bool RefuseSameDevice(const PortContext& context, PortSlot& slot) {
  std::string earlier = context.map.SameDeviceBefore(slot.name);
  if (earlier.empty()) return false;
  slot.availability = Availability::SameDevice;
  slot.holder = std::move(earlier);
  return true;
}

}  // namespace

void ProbePort(PortContext& context, PortSlot& slot) {
  slot.device = context.map.DevicePath(slot.name);
  if (RefuseSameDevice(context, slot)) return;
  const PortToOpen port{slot.name, ProbeSettings()};
  OpenOutcome opened = OpenPorts(context, {&port, 1}).front();
  Record(slot, opened);
}

void ProbeAllPorts(PortSlots& ports) {
  std::vector<PortSlot*> opening;
  std::vector<PortToOpen> to_open;
  for (PortSlot& slot : ports.slots) {
    slot.device = ports.context.map.DevicePath(slot.name);
    if (RefuseSameDevice(ports.context, slot)) continue;
    opening.push_back(&slot);
    to_open.push_back({slot.name, ProbeSettings()});
  }
  std::vector<OpenOutcome> opened = OpenPorts(ports.context, to_open);
  for (std::size_t i = 0; i < opening.size(); ++i) Record(*opening[i], opened[i]);
}

}  // namespace tamarind
