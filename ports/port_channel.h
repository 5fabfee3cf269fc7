#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/answer_budget.h"
#include "ports/availability.h"
#include "ports/port_handle.h"
#include "ports/port_map.h"
#include "ports/port_settings.h"

namespace tamarind {

// The only code that touches serial ports, local ones through the platform's backend and ports on
// other machines (a map entry "rfc2217://HOST:PORT" or "socket://HOST:PORT") through ports/net;
// callers cannot tell them apart. It keeps no per-port state: callers keep the handles it
// returns. What it shares for the whole run is here: the port map read at start-up. Each open
// takes its line settings from its own settings alone, never from an earlier open.
struct PortContext {
  PortMap map;
};

// A port to open: its name ("COM3") and its settings line, already read.
struct PortToOpen {
  std::string_view name;
  const PortSettings& settings;
};

// Opens and configures each port, in order: exclusive, non-blocking, raw, with its own settings.
// No port when it cannot be opened, and then why not (BadSettings, without touching the device,
// when its settings are not understood), and who has the port when another program does and the
// system shows who. The ports on other machines among them are connected all at once and waited
// for together, so a batch with many hosts that do not answer takes about one connection bound,
// not one per host. One outcome per port, in order.
std::vector<OpenOutcome> OpenPorts(const PortContext& context, std::span<const PortToOpen> ports);

// OpenPorts for one port named with its settings line in one text, "COM3,9600,N,8".
OpenOutcome OpenPort(const PortContext& context, std::string_view specification);

// Drops DTR and RTS, closes, and returns no port for the caller to store.
PortHandle ClosePort(PortHandle handle);

// Lets go of a port whose device a read or write found gone, at once: no line is touched,
// exclusive mode is cleared where the device still takes it, the lock file is removed and the
// handle closed; a port on another machine closes its connection. Returns no port for the
// caller to store. When the device or its server is back, an open with the same settings
// opens it again (on Windows only once a local port's comm state can be read).
PortHandle ReleaseLostPort(PortHandle handle);

// Writes all of `bytes`, but never hangs: waits for the port only as long as the bytes need on
// the wire at its baud rate plus a margin, then gives up on the rest. A vanished device, or a
// port on another machine whose connection has gone, gives up at once and is returned as lost.
std::optional<PortLoss> WritePort(PortHandle handle, std::string_view bytes);

// WritePort for several ports together: every port is given what it takes at once, then the
// ports still taking bytes are waited for together, each until it is done or has reached its own
// bound. So a step whose ports all stall waits about one bound, not one per port. Each port gets
// the same bytes in the same order as from WritePort. No port and empty bytes are skipped.
// Returns the ports whose device was found gone, in the order given; none when all are there.
std::vector<PortLoss> WritePorts(std::span<const PortWrite> writes);

// Replaces `buffer` by every byte waiting on the port, read without blocking, up to the answer's
// cap (kAnswerKeptBytes: the rest is read and dropped, counted in the read's `dropped`), and says
// how many were kept and whether the device has gone (for a port on another machine: its
// connection, "connection closed by the server"). No port gives 0 and no loss; a port whose device
// has gone gives what was read before (usually nothing) and the loss, at every read until it is
// released. A port on another machine is read for its share of a step's bound (net::kReadBound).
PortRead ReadPort(PortHandle handle, std::string& buffer);

// ReadPort for several ports, into the buffer and the read of the same index (the three spans have
// the same size): the local devices among them are asked together whether they have anything, in
// one call for all of them, and only those that have, or are gone, are read; the ports on other
// machines share one bound (net::kReadBound), however fast their servers send. No port reads
// nothing and leaves its buffer as it was. Each answer is kept up to the limit's cap and the rest
// read and dropped (counted in PortRead::dropped); ports that keep sending are read until the
// limit's time is up, so a flooding device cannot hold the step.
void ReadPorts(std::span<const PortHandle> handles, std::span<std::string> buffers,
               std::span<PortRead> reads, const ReadLimit& limit);

// ReadPorts with the limit of a step's read starting now on the system's clock.
void ReadPorts(std::span<const PortHandle> handles, std::span<std::string> buffers,
               std::span<PortRead> reads);

}  // namespace tamarind
