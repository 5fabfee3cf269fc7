#pragma once

#include <cstdint>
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

// What an open gives: the port, or no port and why not.
struct OpenOutcome {
  PortHandle handle = kNoPort;
  Availability availability = Availability::OpenFailed;  // Available when `handle` is a port
  // The details of why not: held by another, who, where the system shows it ("ModemManager (pid
  // 812)"); for a port on another machine what the server said or which setting it refused.
  std::string holder;
};

}  // namespace tamarind
