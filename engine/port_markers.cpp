#include "engine/port_markers.h"

namespace tamarind {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// One scan over the line instead of thirty substring searches: after each "COM", "n," with n
// written without a leading zero is the only way a marker can follow.
std::bitset<kPortCount + 1> PortsMarkedIn(std::string_view line) {
  std::bitset<kPortCount + 1> marked;
  constexpr std::string_view kMarkerStart = "COM";
  for (std::size_t at = line.find(kMarkerStart); at != std::string_view::npos;
       at = line.find(kMarkerStart, at + 1)) {
    const std::string_view rest = line.substr(at + kMarkerStart.size());
    if (rest.size() < 2 || !IsDigit(rest[0]) || rest[0] == '0') continue;
    const int first = rest[0] - '0';
    if (rest[1] == ',') {
      marked.set(static_cast<std::size_t>(first));
    } else if (rest.size() >= 3 && IsDigit(rest[1]) && rest[2] == ',') {
      const int number = first * 10 + (rest[1] - '0');
      if (number <= kPortCount) marked.set(static_cast<std::size_t>(number));
    }
  }
  return marked;
}

}  // namespace tamarind
