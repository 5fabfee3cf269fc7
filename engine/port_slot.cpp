/*
 * Keeps the per-port state of a job: slot numbering, a bounded log of loss and return events, loss
 * marks reset at job start, and opening the job's ports in one batch. NoteLost and NoteBack both
 * append to ports.events, whose raised count readers compare against what they took. OpenSlotPorts
 * records each failed open in its slot and returns it.
 */
#include "engine/port_slot.h"

#include <utility>
#include <vector>

namespace tamarind {

PortSlots::PortSlots() {
  for (int number = 1; number <= kPortCount; ++number) {
    PortSlot& slot = Slot(number);
    slot.number = number;
    slot.name = PortName(number);
  }
}

void PortEvents::Add(PortEvent event) {
  latest.push_back(std::move(event));
  // The oldest event is dropped past kKeptAtMost, but raised still counts every event, so readers
  // can tell how many they missed.
  if (latest.size() > kKeptAtMost) latest.pop_front();
  ++raised;
}

void NoteLost(PortSlots& ports, PortSlot& slot, std::string reason, std::int64_t step,
              std::int64_t pass) {
  // Released at once: the dead descriptor and its lock must not stand in the way of the device
  // when it comes back, nor of another program.
  slot.handle = ReleaseLostPort(slot.handle);
  PortLossState& loss = slot.loss;
  loss.lost = true;
  // reason is copied here because it is moved into the event below.
  loss.reason = reason;
  loss.step = step;
  loss.pass = pass;
  ++loss.times_lost;
  ports.events.Add({PortEvent::Kind::Lost, slot.number, step, pass, std::move(reason)});
}

void NoteBack(PortSlots& ports, PortSlot& slot, std::int64_t step, std::int64_t pass) {
  // The reason, step and times_lost of the latest loss stay; only the lost flag clears.
  slot.loss.lost = false;
  ports.events.Add({PortEvent::Kind::Back, slot.number, step, pass, ""});
}

void ForgetLosses(PortSlots& ports) {
  for (PortSlot& slot : ports.slots) {
    slot.loss = {};
    slot.open_refused.clear();
    slot.refusals = {};
    slot.long_answer = {};
  }
}

std::vector<PortOpenFailure> OpenSlotPorts(PortSlots& ports, std::span<const int> numbers) {
  std::vector<PortSlot*> opening;
  std::vector<PortToOpen> to_open;
  for (const int number : numbers) {
    PortSlot& slot = ports.Slot(number);
    // Slots with an open handle are skipped; opening and to_open stay aligned by index with the
    // results of OpenPorts.
    if (!slot.handle.IsNoPort()) continue;
    opening.push_back(&slot);
    to_open.push_back({slot.name, slot.settings});
  }
  std::vector<PortOpenFailure> failures;
  if (opening.empty()) return failures;
  std::vector<OpenOutcome> opened = OpenPorts(ports.context, to_open);
  for (std::size_t i = 0; i < opening.size(); ++i) {
    opening[i]->handle = opened[i].handle;
    opening[i]->open_refused =
        opened[i].handle.IsNoPort() ? Describe(opened[i].availability, opened[i].holder) : "";
    if (opened[i].handle.IsNoPort()) {
      failures.push_back({opening[i]->number, opened[i].availability,
                          Describe(opened[i].availability, opened[i].holder)});
    }
  }
  return failures;
}

}  // namespace tamarind
