#include "ports/comm_definition.h"

#include <charconv>
#include <optional>
#include <string>

namespace tamarind {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A rate of zero is refused: on a serial line it means "hang up", never a speed.
std::optional<std::uint32_t> ParseBaudRate(std::string_view value) {
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || rate == 0) {
    return std::nullopt;
  }
  return rate;
}

std::optional<Parity> ParseParity(std::string_view value) {
  if (value.size() != 1) return std::nullopt;
  switch (Upper(value[0])) {
    case 'N':
      return Parity::None;
    case 'E':
      return Parity::Even;
    case 'O':
      return Parity::Odd;
    case 'M':
      return Parity::Mark;
    case 'S':
      return Parity::Space;
    default:
      return std::nullopt;
  }
}

std::optional<int> ParseDataBits(std::string_view value) {
  if (value.size() != 1 || value[0] < '5' || value[0] > '8') return std::nullopt;
  return value[0] - '0';
}

std::optional<StopBits> ParseStopBits(std::string_view value) {
  if (value == "1") return StopBits::One;
  if (value == "1.5") return StopBits::OneAndHalf;
  if (value == "2") return StopBits::Two;
  return std::nullopt;
}

// Applies one "Key=value" item; what is wrong with it when the key is unknown or the value
// invalid, "" when it was applied.
std::string ApplyItem(std::string_view item, DeviceControl& record) {
  const std::size_t equals = item.find('=');
  if (equals == std::string_view::npos) return "\"" + std::string(item) + "\" is no setting";
  const std::string_view key = item.substr(0, equals);
  const std::string_view value = item.substr(equals + 1);
  const auto wrong = [value](const char* setting, const char* allowed) {
    if (value.empty()) return std::string("no ") + setting;
    return std::string(setting) + " \"" + std::string(value) + "\" " + allowed;
  };
  if (SameKey(key, "Baud")) {
    const auto rate = ParseBaudRate(value);
    if (!rate) return wrong("baud rate", "is not a whole number above 0");
    record.baud_rate = *rate;
  } else if (SameKey(key, "Parity")) {
    const auto parity = ParseParity(value);
    if (!parity) return wrong("parity", "is not one of N, E, O, M, S");
    record.parity = *parity;
  } else if (SameKey(key, "Data")) {
    const auto bits = ParseDataBits(value);
    if (!bits) return wrong("data bits", "is not one of 5, 6, 7, 8");
    record.data_bits = *bits;
  } else if (SameKey(key, "Stop")) {
    const auto stop = ParseStopBits(value);
    if (!stop) return wrong("stop bits", "is not one of 1, 1.5, 2");
    record.stop_bits = *stop;
  } else {
    return "\"" + std::string(key) + "\" is no setting";
  }
  return "";
}

// Applies the items of `definition` in order up to the first wrong one, and says what is wrong
// with it ("" when every item was applied and there was one at least).
std::string Parse(std::string_view definition, DeviceControl& record) {
  // The device name before the colon is not a setting.
  const std::size_t colon = definition.find(':');
  if (colon != std::string_view::npos) definition.remove_prefix(colon + 1);

  bool named_anything = false;
  while (true) {
    while (!definition.empty() && IsBlank(definition.front())) definition.remove_prefix(1);
    if (definition.empty()) break;
    std::size_t end = 0;
    while (end < definition.size() && !IsBlank(definition[end])) ++end;
    std::string problem = ApplyItem(definition.substr(0, end), record);
    if (!problem.empty()) return problem;
    named_anything = true;
    definition.remove_prefix(end);
  }
  return named_anything ? "" : "no settings";
}

}  // namespace

bool ParseCommDefinition(std::string_view definition, DeviceControl& record) {
  return Parse(definition, record).empty();
}

std::string CommDefinitionProblem(std::string_view definition) {
  DeviceControl scratch;
  return Parse(definition, scratch);
}

}  // namespace tamarind
