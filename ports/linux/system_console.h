#pragma once

#include <string>

namespace tamarind::serial_backend {

// Where the kernel names the devices that are the system console.
inline constexpr const char* kActiveConsolesFile = "/sys/class/tty/console/active";

// True when `device` is one of the system consoles that `active_consoles_file` names (or the
// console device itself). Decided from file metadata only: the device is never opened. The Linux
// backend never opens a system console, whatever the port map says.
bool IsSystemConsole(const std::string& device,
                     const std::string& active_consoles_file = kActiveConsolesFile);

}  // namespace tamarind::serial_backend
