#pragma once

#include "engine/port_slot.h"
#include "ports/port_channel.h"

namespace tamarind {

// Opens the slot's port with the fixed settings kDefaultPortSettings "38400,E,8" (not the slot's
// own), records in the slot whether that worked and why not, and closes it again. Also records the
// device path.
void ProbePort(PortContext& context, PortSlot& slot);

// Probes ports 1 … 30 in ascending order.
void ProbeAllPorts(PortSlots& ports);

}  // namespace tamarind
