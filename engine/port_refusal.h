#pragma once

#include <optional>
#include <string>

#include "engine/port_slot.h"

namespace tamarind {

// Why the port of `slot` cannot take a job's lines, or nothing when it can: unavailable since the
// probe (no device in the port map, settings not understood, held by another program, no such
// device, permission denied …), or available but refused at the job's latest open of it. A line
// with checks for such a port is never sent, and its checks fail as "NOT SENT"; a dry run of a job
// asks the same question before anything is sent. A port lost in the job is not asked about here:
// its losses are told as they happen.
std::optional<std::string> WhyPortCannotTakeLines(const PortSlot& slot);

// A checked line of `slot` did not go out because its port could not take it: counted for the
// job, with why, to be said once when the job ends.
void NoteCheckedLineRefused(PortSlot& slot);

}  // namespace tamarind
