#pragma once

#include <cstdint>

namespace tamarind {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The line settings a port is opened with, as each platform's backend stores them into its own
// record. A baud rate or data bits of 0 leaves the device's own.
struct DeviceControl {
  std::uint32_t baud_rate = 0;
  Parity parity = Parity::None;
  int data_bits = 0;
  StopBits stop_bits = StopBits::One;

  friend bool operator==(const DeviceControl&, const DeviceControl&) = default;
};

}  // namespace tamarind
