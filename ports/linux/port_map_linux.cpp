// The port map on Linux: the kernel's names of the machine's own serial ports, for the ports the
// map does not list.
#include <string>

#include "ports/port_map.h"

namespace tamarind {

std::string DefaultDevicePath(int number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace tamarind
