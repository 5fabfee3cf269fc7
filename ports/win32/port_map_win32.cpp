// The port map on Windows: a port the map does not list (every port, when there is no map file)
// is the port itself, opened as "\\.\COMn" so that names above COM9 work too.
#include <algorithm>
#include <cctype>
#include <string>

#include "base/port_numbering.h"
#include "ports/port_map.h"

namespace tamarind {

std::string DefaultDevicePath(int number) {
  return "\\\\.\\" + PortName(number);
}

bool SameLocalDevice(const std::string& first, const std::string& second) {
  // Device names are not case-sensitive; nothing is opened to compare them.
  return std::ranges::equal(first, second, [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

}  // namespace tamarind
