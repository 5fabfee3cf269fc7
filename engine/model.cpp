/*
 * Gives each port slot its number and port name at construction.
 */
#include "engine/model.h"

namespace tamarind {

Model::Model() {
  for (int number = 1; number <= kPortCount; ++number) {
    PortSlot& slot = Slot(number);
    slot.number = number;
    slot.name = PortName(number);
  }
}

}  // namespace tamarind
