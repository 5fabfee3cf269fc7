#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamarind {

// The thirty serial ports COM1 … COM30, numbered 1 … 30.
inline constexpr int kPortCount = 30;

// The settings text of a port the settings file does not name, and the fixed settings the
// start-up probe opens every port with: 38400 baud, even parity, eight data bits.
inline constexpr const char* kDefaultPortSettings = "38400,E,8";

inline bool IsPortNumber(int number) {
  return number >= 1 && number <= kPortCount;
}

// "COM7" for 7.
std::string PortName(int number);

// The n of a name "COMn" ("COM" in any case, n in decimal without leading zeros, at most three
// digits), whatever its range: 31 for "com31"; nothing for a name of any other form.
std::optional<int> ParsePortName(std::string_view name);

}  // namespace tamarind
