/*
 * Converts between port numbers and their "COMn" names.
 */
#include "base/port_numbering.h"

namespace tamarind {

std::string PortName(int number) {
  return "COM" + std::to_string(number);
}

std::optional<int> ParsePortName(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    // OR with 0x20 lowers an ASCII capital, so 'C' and 'c' both match 'c'.
    if ((name[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  const std::string_view digits = name.substr(3);
  // No leading zero: "COM07" gives nothing, while "COM0" gives 0.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace tamarind
