#pragma once

#include <windows.h>

#include <cstdint>

#include "ports/device_control.h"

namespace tamarind::serial_backend {

// The device-control block for `record`, starting from the port's `current` one: binary mode,
// the record's speed, parity, data and stop bits, no software or hardware flow control (an XOFF
// byte in the data would otherwise freeze the port), DTR and RTS raised while open and never used
// as a handshake, no parity checking or replacement, NUL bytes kept, and errors that never stop
// the port. A zero baud rate or zero data bits keep the current ones.
DCB ToDcb(const DeviceControl& record, const DCB& current);

// The line speed `dcb` describes, in bits per second; 0 when unknown.
std::uint32_t BaudRateOf(const DCB& dcb);

// Bits on the wire per character: start, data, parity and stop bits (two for one and a half).
int BitsPerCharacter(const DCB& dcb);

}  // namespace tamarind::serial_backend
