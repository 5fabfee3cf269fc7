// Windows has no port map: a port's name is its device, opened as "\\.\COMn" so that names
// above COM9 work too. No file is read.
#include <string_view>

#include "ports/port_map.h"

namespace tamarind {
namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 30;

// True for COMn, any case, n from 1 to 30 written without leading zeros.
bool IsPortName(std::string_view name) {
  if (name.size() < 4 || name.size() > 5) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return false;
  }
  const std::string_view digits = name.substr(3);
  if (digits.front() == '0') return false;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= kFirstPort && number <= kLastPort;
}

}  // namespace

PortMap PortMap::Read(const std::string&) {
  return {};
}

std::string PortMap::DevicePath(const std::string& port_name) const {
  return IsPortName(port_name) ? "\\\\.\\" + port_name : "";
}

}  // namespace tamarind
