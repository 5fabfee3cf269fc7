#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/availability.h"

namespace tamarind {

// An open serial port, or the value no port (all bits set, like the platform's invalid handle).
// Every port operation accepts no port and then does nothing. The handle owns nothing by itself:
// whoever stores it closes it with ClosePort.
struct PortHandle {
  std::intptr_t value = -1;

  bool IsNoPort() const { return value == -1; }
  friend bool operator==(PortHandle, PortHandle) = default;
};

inline constexpr PortHandle kNoPort{};

// One port's share of a step's writes: the bytes to go out on `port`.
struct PortWrite {
  PortHandle port = kNoPort;
  std::string_view bytes;
};

// A port whose device went away while it was open (unplugged, re-enumerated, its other side
// closed), found by a read or a write: which port, and why in the system's own words
// ("write: Input/output error (EIO)", "ClearCommError: error 21, The device is not ready.").
// A quiet port that simply has nothing to say is never one.
struct PortLoss {
  PortHandle port = kNoPort;
  std::string reason;

  friend bool operator==(const PortLoss&, const PortLoss&) = default;
};

// What a read gives: how many bytes are now in the buffer, and the loss when the device has gone
// (the bytes read before it went are kept). `dropped` counts the bytes read past the answer cap
// (kAnswerKeptBytes) and dropped, so that a flooding device is drained and said to have flooded.
struct PortRead {
  std::size_t count = 0;
  std::optional<PortLoss> loss;
  std::uint64_t dropped = 0;
};

// What an open gives: the port, or no port and why not.
struct OpenOutcome {
  PortHandle handle = kNoPort;
  Availability availability = Availability::OpenFailed;  // Available when `handle` is a port
  // The details of why not: held by another, who, where the system shows it ("ModemManager (pid
  // 812)"); permission denied, the group whose members may open it ("dialout"); for a port on
  // another machine what the server said or which setting it refused; for a device that did not
  // take the port's settings, which one ("230400 baud (the device keeps 38400)").
  std::string holder;
};

}  // namespace tamarind
