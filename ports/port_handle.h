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
  std::string holder;  // held by another: who, where the system shows it ("ModemManager (pid 812)")
  std::string group{};  // permission denied: the group whose members may open it ("dialout")
};

}  // namespace tamarind
