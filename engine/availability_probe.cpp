#include "engine/availability_probe.h"

#include <utility>

namespace tamarind {

void ProbePort(PortContext& context, PortSlot& slot) {
  slot.device = context.map.DevicePath(slot.name);
  OpenOutcome opened = OpenPort(context, slot.name + "," + kDefaultPortSettings);
  slot.availability = opened.availability;
  slot.holder = std::move(opened.holder);
  slot.group = std::move(opened.group);
  ClosePort(opened.handle);
}

void ProbeAllPorts(PortContext& context, std::array<PortSlot, kPortCount>& slots) {
  for (PortSlot& slot : slots) ProbePort(context, slot);
}

}  // namespace tamarind
