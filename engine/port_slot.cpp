#include "engine/port_slot.h"

namespace tamarind {

PortSlots::PortSlots() {
  for (int number = 1; number <= kPortCount; ++number) {
    PortSlot& slot = Slot(number);
    slot.number = number;
    slot.name = PortName(number);
  }
}

}  // namespace tamarind
