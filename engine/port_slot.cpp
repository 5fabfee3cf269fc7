#include "engine/port_slot.h"

#include <string_view>
#include <vector>

namespace tamarind {

PortSlots::PortSlots() {
  for (int number = 1; number <= kPortCount; ++number) {
    PortSlot& slot = Slot(number);
    slot.number = number;
    slot.name = PortName(number);
  }
}

void OpenSlotPorts(PortSlots& ports, std::span<const int> numbers) {
  std::vector<PortSlot*> opening;
  std::vector<std::string> texts;
  for (const int number : numbers) {
    PortSlot& slot = ports.Slot(number);
    if (!slot.handle.IsNoPort()) continue;
    opening.push_back(&slot);
    texts.push_back(slot.name + "," + slot.settings);
  }
  if (opening.empty()) return;
  const std::vector<std::string_view> specifications(texts.begin(), texts.end());
  std::vector<OpenOutcome> opened = OpenPorts(ports.context, specifications);
  for (std::size_t i = 0; i < opening.size(); ++i) opening[i]->handle = opened[i].handle;
}

}  // namespace tamarind
