#pragma once

#include "engine/port_slot.h"
#include "ports/port_channel.h"

namespace tamarind {

// Opens the slot's port with the fixed settings kDefaultPortSettings "38400,E,8" (not the slot's
// own), records in the slot whether that worked and why not, and closes it again. Also records the
// device path.
void ProbePort(PortContext& context, PortSlot& slot);

// Probes ports 1 … 30 as ProbePort does each, in one go: the local ports in ascending order, the
// ports on other machines connected together, so that thirty hosts that do not answer cost one
// connection bound, not thirty. Every port opened is closed again before it returns.
void ProbeAllPorts(PortSlots& ports);

}  // namespace tamarind
