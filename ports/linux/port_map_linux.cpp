// The port map on Linux: the kernel's names of the machine's own serial ports, for the ports the
// map does not list, and which names lead to one device.
#include <sys/stat.h>

#include <string>

#include "ports/port_map.h"

namespace tamarind {

std::string DefaultDevicePath(int number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

bool SameLocalDevice(const std::string& first, const std::string& second) {
  // Looked up by the names, never opened: the system console among them must not be touched.
  struct stat one {};
  struct stat other {};
  if (::stat(first.c_str(), &one) != 0 || ::stat(second.c_str(), &other) != 0) return false;
  if (S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode)) return one.st_rdev == other.st_rdev;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace tamarind
