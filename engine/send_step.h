#pragma once

#include <string>
#include <string_view>

#include "engine/port_slot.h"
#include "engine/running_job.h"

namespace tamarind {

// The send step, for ports 1 … 30 in order: takes each port's next line off its queue as its
// current line (an empty queue leaves "" and keeps the port open until the job ends), strips the
// addressing prefix, opens an available port with its own settings on first use (the ports that
// first send at the same step are opened together, OpenSlotPorts), notes the line as the last
// sent, and keeps the decoded bytes; then all ports are written together (WritePorts): the bytes
// each port gets do not change. A port whose device a write finds gone is released and noted as
// lost (NoteLost); a lost port is opened again by the same name at each of its later lines, along
// with the other ports opened at that step, and takes part again from the line at which that works
// (NoteBack). Which current lines went out is noted for the receive step.
void SendAllPorts(PortSlots& ports, RunningJob& job);

// The bytes the send step writes for a job line: the line without its addressing prefix, decoded.
std::string BytesToSend(std::string_view line);

}  // namespace tamarind
