/*
 * Builds the port-control requests an open sends, and reads a server's answers back into the same
 * form. OpeningSettings lists the settings and Request wraps each one as a telnet sub-negotiation.
 * AnswerTo turns a received sub-negotiation into a Setting whose command matches the request it
 * answers, so a caller can compare the two directly. Describe puts either one into words for a
 * reason. Numeric values travel as bytes, most significant first.
 */
#include "ports/net/port_control.h"

namespace tamarind::net::port_control {
namespace {

// The parity values of the protocol.
enum ParityValue : unsigned char { kNone = 1, kOdd = 2, kEven = 3, kMark = 4, kSpace = 5 };
// Stop size 1 means one stop bit; control 1 means no flow control; purge 3 both buffers.
constexpr unsigned char kOneStopBit = 1;
constexpr unsigned char kNoFlowControl = 1;
constexpr unsigned char kPurgeBoth = 3;
constexpr unsigned char kLineStateNotice = 106;
constexpr unsigned char kModemStateNotice = 107;

unsigned char ParityValueOf(Parity parity) {
  switch (parity) {
    case Parity::None:
      return kNone;
    case Parity::Odd:
      return kOdd;
    case Parity::Even:
      return kEven;
    case Parity::Mark:
      return kMark;
    case Parity::Space:
      return kSpace;
  }
  // Reached only for a value outside the five listed cases; such a value is asked for as no
  // parity.
  return kNone;
}

std::string OneByte(unsigned char value) {
  return std::string(1, static_cast<char>(value));
}

// Reads the value as an unsigned number, most significant byte first: bytes 00 01 C2 00 give
// 115200, and an empty value gives 0.
unsigned long ValueNumber(const std::string& value) {
  unsigned long number = 0;
  for (const char c : value) number = (number << 8) | static_cast<unsigned char>(c);
  return number;
}

}  // namespace

std::vector<Setting> OpeningSettings(const DeviceControl& record) {
  std::vector<Setting> settings;
  if (record.baud_rate != 0) {
    // Sent as four bytes, highest first, each cast keeping only the low eight bits: 115200 becomes
    // 00 01 C2 00.
    const std::uint32_t rate = record.baud_rate;
    settings.push_back({kSetBaudRate,
                        {static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                         static_cast<char>(rate >> 8), static_cast<char>(rate)}});
  }
  if (record.data_bits != 0) {
    settings.push_back({kSetDataSize, OneByte(static_cast<unsigned char>(record.data_bits))});
  }
  settings.push_back({kSetParity, OneByte(ParityValueOf(record.parity))});
  settings.push_back({kSetStopSize, OneByte(kOneStopBit)});
  settings.push_back({kSetControl, OneByte(kNoFlowControl)});
  settings.push_back({kPurgeData, OneByte(kPurgeBoth)});
  return settings;
}

// Only the value is escaped, since every command byte defined here is below 0xFF. Parity even
// gives FF FA 2C 03 03 FF F0.
std::string Request(const Setting& setting) {
  std::string bytes{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSubBegin),
                    static_cast<char>(telnet::kComPortOption), static_cast<char>(setting.command)};
  telnet::AppendEscaped(bytes, setting.value);
  bytes += static_cast<char>(telnet::kIac);
  bytes += static_cast<char>(telnet::kSubEnd);
  return bytes;
}

std::optional<Setting> AnswerTo(const telnet::SubNegotiation& sub) {
  if (sub.option != telnet::kComPortOption || sub.payload.empty()) return std::nullopt;
  const auto command = static_cast<unsigned char>(sub.payload.front());
  // The line and modem state notifications (106, 107) and the server's own requests are not
  // answers to a setting.
  if (command < kAnswerOffset + kSetBaudRate || command > kAnswerOffset + kPurgeData ||
      command == kLineStateNotice || command == kModemStateNotice) {
    return std::nullopt;
  }
  return Setting{static_cast<unsigned char>(command - kAnswerOffset), sub.payload.substr(1)};
}

std::string Describe(const Setting& setting) {
  const unsigned long number = ValueNumber(setting.value);
  switch (setting.command) {
    case kSetBaudRate:
      return "baud rate " + std::to_string(number);
    case kSetDataSize:
      return "data size " + std::to_string(number);
    case kSetParity: {
      // Indexed by the protocol's parity value, with 0 shown as unchanged; values from 6 up are
      // shown as a number.
      static const char* const kNames[] = {"unchanged", "none", "odd", "even", "mark", "space"};
      if (number < 6) return std::string("parity ") + kNames[number];
      return "parity " + std::to_string(number);
    }
    case kSetStopSize:
      return "stop size " + std::to_string(number);
    case kSetControl:
      return "flow control " + std::to_string(number);
    case kPurgeData:
      return "purge " + std::to_string(number);
    default:
      return "command " + std::to_string(setting.command) + " value " + std::to_string(number);
  }
}

}  // namespace tamarind::net::port_control
