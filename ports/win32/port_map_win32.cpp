// Windows has no port map: no file is read, and every port's device is the port itself, opened
// as "\\.\COMn" so that names above COM9 work too.
#include "base/port_numbering.h"
#include "ports/port_map.h"

namespace tamarind {

PortMap PortMap::Read(const std::string&) {
  return {};
}

std::string DefaultDevicePath(int number) {
  return "\\\\.\\" + PortName(number);
}

}  // namespace tamarind
