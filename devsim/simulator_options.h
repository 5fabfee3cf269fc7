#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devsim/device_behaviour.h"

namespace tamarind::devsim {

// When a device is unplugged and plugged back in, as "unplug=3+1000" names it: once the program
// has read its answer to its 3rd line, it goes (its pseudo-terminal closed, its link removed) and
// comes back 1000 ms later as a new pseudo-terminal behind the same link, as a freshly started
// device. Without "+MS" it never comes back.
struct UnplugOptions {
  std::uint32_t after_lines = 0;  // 0: never unplugged
  std::optional<std::uint32_t> back_after_ms;

  friend bool operator==(const UnplugOptions&, const UnplugOptions&) = default;
};

// One simulated device, as named on the command line: "COM3", "COM3:echo", "COM3:modem:250",
// "COM3:modem:unplug=3+1000".
struct SimulatedPortOptions {
  int number = 0;  // 1 … 30
  BehaviourKind kind = BehaviourKind::Modem;
  std::uint32_t answer_delay_ms = 0;  // how long the device waits before it answers
  UnplugOptions unplug;

  friend bool operator==(const SimulatedPortOptions&, const SimulatedPortOptions&) = default;
};

struct SimulatorOptions {
  std::vector<SimulatedPortOptions> ports;  // in the order given
  std::string map_file;                     // where to write the port map; "" prints it
  bool help = false;
  bool version = false;  // --version: say which build this is, then exit
};

// The options, or `error` saying which argument is wrong and why.
struct ParsedOptions {
  SimulatorOptions options;
  std::string error;  // "" when the arguments were good
};

inline constexpr std::uint32_t kLongestAnswerDelayMs = 60000;
inline constexpr std::uint32_t kMostLinesBeforeUnplug = 1000000;
inline constexpr std::uint32_t kLongestUnplugMs = 3600000;

// Reads the command line (without the program name).
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

// The usage text printed for --help and after an error.
std::string UsageText();

}  // namespace tamarind::devsim
