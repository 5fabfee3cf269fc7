/*
 * Explains why a port cannot take lines and counts the checked lines it refused.
 */
#include "engine/port_refusal.h"

namespace tamarind {

std::optional<std::string> WhyPortCannotTakeLines(const PortSlot& slot) {
  if (!slot.IsAvailable()) {
    const bool bad_settings = slot.availability == Availability::BadSettings;
    return Describe(slot.availability, bad_settings ? slot.settings_problem : slot.holder);
  }
  // Only an unopened port that is not lost reports its refused open; a lost port is told of as it
  // is lost.
  if (slot.handle.IsNoPort() && !slot.loss.lost && !slot.open_refused.empty()) {
    return slot.open_refused;
  }
  return std::nullopt;
}

void NoteCheckedLineRefused(PortSlot& slot) {
  ++slot.refusals.checked_not_sent;
  if (std::optional<std::string> why = WhyPortCannotTakeLines(slot)) {
    slot.refusals.reason = std::move(*why);
  }
}

}  // namespace tamarind
