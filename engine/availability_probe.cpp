#include "engine/availability_probe.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamarind {
namespace {

std::string ProbeSpecification(const PortSlot& slot) {
  return slot.name + "," + kDefaultPortSettings;
}

void Record(PortSlot& slot, OpenOutcome& opened) {
  slot.availability = opened.availability;
  slot.holder = std::move(opened.holder);
  ClosePort(opened.handle);
}

}  // namespace

void ProbePort(PortContext& context, PortSlot& slot) {
  slot.device = context.map.DevicePath(slot.name);
  OpenOutcome opened = OpenPort(context, ProbeSpecification(slot));
  Record(slot, opened);
}

void ProbeAllPorts(PortSlots& ports) {
  std::vector<std::string> texts;
  for (PortSlot& slot : ports.slots) {
    slot.device = ports.context.map.DevicePath(slot.name);
    texts.push_back(ProbeSpecification(slot));
  }
  const std::vector<std::string_view> specifications(texts.begin(), texts.end());
  std::vector<OpenOutcome> opened = OpenPorts(ports.context, specifications);
  for (std::size_t i = 0; i < ports.slots.size(); ++i) Record(ports.slots[i], opened[i]);
}

}  // namespace tamarind
