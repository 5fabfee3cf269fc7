#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/answer_budget.h"
#include "ports/availability.h"
#include "ports/device_control.h"
#include "ports/port_handle.h"

// What each platform's serial backend supplies to the port channel: ports/linux/serial_linux.cpp,
// ports/win32/serial_win32.cpp. The channel checks for no port before it calls any of these; they
// never see it.
namespace tamarind::serial_backend {

// Opens an existing serial device for reading and writing, exclusively and without blocking, and
// marks it as ours the way the platform's other programs do.
OpenOutcome OpenDevice(const std::string& device);

// Sets the line to raw mode with the record's settings; a setting the record does not name yet
// (a zero baud rate or data bits) keeps what the device has. Returns what the device did not take,
// where the platform can tell ("230400 baud (the device keeps 38400)"), "" otherwise: a port is
// never run at settings other than its own without a word.
std::string ApplyDeviceControl(PortHandle handle, const DeviceControl& record);

// Drops DTR, then RTS, then closes, leaving nothing of ours on the device. Ports still open when
// the program ends are closed the same way.
void CloseDevice(PortHandle handle);

// Closes a port whose device has gone, at once and touching no line: exclusive mode is cleared
// where the device still takes it, the port's lock file is removed and the handle closed, so the
// device can be opened again by the same name once it is back.
void ReleaseDevice(PortHandle handle);

// Writes each entry's bytes to its port, none of them no port or empty. Every port may wait at
// most the wire time of its bytes at its line's speed plus a margin (WriteWaitLimit), counted
// together: the Linux backend starts every write without blocking and then polls all the ports
// that still take bytes, so a call waits for its slowest port, not for the sum. A backend that
// can only write one port at a time (synchronous handles with a total write time-out) may write
// them one after another, each within its own bound; its steps then wait for the sum of the
// bounds of their stuck ports. Returns the ports found gone, in the order written; none (and
// nothing allocated) when every device is there. A gone port's write gives up at once.
std::vector<PortLoss> WriteDevices(std::span<const PortWrite> writes);

// For each of `handles`: replaces the buffer of the same index by everything waiting, up to the
// limit's cap (what comes past it is read and dropped), and says in the read of that index how
// many bytes were kept and dropped and whether the device has gone. Ports that keep sending are
// read until the limit's time is up, every port with bytes waiting at least once. A port with
// nothing waiting is asked whether its device is still there, without waiting. The three spans
// have the same size.
void ReadDevices(std::span<const PortHandle> handles, std::span<std::string> buffers,
                 std::span<PortRead> reads, const ReadLimit& limit);

}  // namespace tamarind::serial_backend
