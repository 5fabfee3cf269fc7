#pragma once

#include <bitset>
#include <string_view>

#include "base/port_numbering.h"

namespace tamarind {

// The ports n whose marker "COMn," a job line holds anywhere (bit n; bit 0 is never set). The
// test is case-sensitive and exact: "COM1," is not found inside "COM11," or "COM01,".
std::bitset<kPortCount + 1> PortsMarkedIn(std::string_view line);

}  // namespace tamarind
