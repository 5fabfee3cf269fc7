#include "engine/availability_probe.h"

#include <utility>

namespace tamarind {

void ProbePort(PortContext& context, PortSlot& slot) {
  slot.device = context.map.DevicePath(slot.name);
  OpenOutcome opened = OpenPort(context, slot.name + "," + kDefaultPortSettings);
  slot.availability = opened.availability;
  slot.holder = std::move(opened.holder);
  ClosePort(opened.handle);
}

void ProbeAllPorts(PortSlots& ports) {
  for (PortSlot& slot : ports.slots) ProbePort(ports.context, slot);
}

}  // namespace tamarind
