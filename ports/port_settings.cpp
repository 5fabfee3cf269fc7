#include "ports/port_settings.h"

#include <charconv>
#include <optional>

namespace tamarind {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A value may be followed by blanks ("9600 ,N,8"); blanks before or inside it are part of it.
std::string_view WithoutTrailingBlanks(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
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

std::string Wrong(std::string_view value, const char* setting, const char* allowed) {
  if (value.empty()) return std::string("no ") + setting;
  return std::string(setting) + " \"" + std::string(value) + "\" " + allowed;
}

// Reads the three fields of `text` into `record`; what is wrong with the first field that is
// wrong, "" when all are understood.
std::string Parse(std::string_view text, DeviceControl& record) {
  std::string rest(text);
  std::string baud_field;
  std::string parity_field;
  std::string data_field;
  CutToken(baud_field, rest, ',');
  CutToken(parity_field, rest, ',');
  CutToken(data_field, rest, ',');
  // Only the first character of the data-bits field counts.
  if (data_field.size() > 1) data_field.resize(1);

  const std::string_view baud = WithoutTrailingBlanks(baud_field);
  const std::string_view parity_letter = WithoutTrailingBlanks(parity_field);
  const std::string_view data = WithoutTrailingBlanks(data_field);
  const std::optional<std::uint32_t> rate = ParseBaudRate(baud);
  if (!rate) return Wrong(baud, "baud rate", "is not a whole number above 0");
  const std::optional<Parity> parity = ParseParity(parity_letter);
  if (!parity) return Wrong(parity_letter, "parity", "is not one of N, E, O, M, S");
  const std::optional<int> bits = ParseDataBits(data);
  if (!bits) return Wrong(data, "data bits", "is not one of 5, 6, 7, 8");
  record = {*rate, *parity, *bits, StopBits::One};
  return "";
}

}  // namespace

void CutToken(std::string& token, std::string& text, char separator) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == separator) {
      token = text.substr(0, i);
      text.erase(0, i + 1);
      return;
    }
    // A control byte, or any byte from 0x80 up (negative as a signed char), ends the whole text.
    if (static_cast<signed char>(text[i]) < 32) {
      text.resize(i);
      break;
    }
  }
  token = text;
  text.clear();
}

PortSettings PortSettings::From(std::string_view text) {
  PortSettings settings;
  settings.text_ = text;
  settings.problem_ = Parse(text, settings.device_control_);
  return settings;
}

}  // namespace tamarind
