#pragma once

#include "engine/model.h"

namespace tamarind {

// Reads what an available slot with a current line has answered and records it, time-stamped and
// counted ("time,line,answer,step,pass"), in the receive log and in Me1.
void ReceiveStep(Model& model, PortSlot& slot, PortHandle handle);

// The receive step of a due step: ReceiveStep for slots 1 … 30 in order, the step's records then
// written to the receive log in one append (one open, one write of whole CR LF-ended lines, one
// close) and added to Me1 in one append. The log gets the same bytes as thirty appends would.
void ReceiveAllPorts(Model& model);

}  // namespace tamarind
