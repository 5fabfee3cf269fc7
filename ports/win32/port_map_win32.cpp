// The port map on Windows: a port the map does not list (every port, when there is no map file)
// is the port itself, opened as "\\.\COMn" so that names above COM9 work too.
#include "base/port_numbering.h"
#include "ports/port_map.h"

namespace tamarind {

std::string DefaultDevicePath(int number) {
  return "\\\\.\\" + PortName(number);
}

}  // namespace tamarind
