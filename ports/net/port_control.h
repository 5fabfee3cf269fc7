#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ports/device_control.h"
#include "ports/net/telnet.h"

// Port control over telnet (RFC 2217): the line settings a client asks a server for, and the
// server's answers, each the command number plus 100 with the value the server then has.
namespace tamarind::net::port_control {

enum Command : unsigned char {
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kPurgeData = 12,
};
inline constexpr unsigned char kAnswerOffset = 100;

// One setting: its command and its value as sent (before 0xFF is doubled).
struct Setting {
  unsigned char command = 0;
  std::string value;
  friend bool operator==(const Setting&, const Setting&) = default;
};

// What an open asks for, in order: the baud rate and the data size when the record names them
// (0 keeps the server's), the parity, one stop bit, no flow control, and last a purge of both
// of the server's buffers.
std::vector<Setting> OpeningSettings(const DeviceControl& record);

// IAC SB 44 command value IAC SE, the value's 0xFF doubled.
std::string Request(const Setting& setting);

// The setting a server's sub-negotiation answers (command without the 100), or nothing when it
// is not an answer to a setting (a notification, another option).
std::optional<Setting> AnswerTo(const telnet::SubNegotiation& sub);

// The setting in a few words, for a reason: "baud rate 115200", "parity even", "data size 7".
std::string Describe(const Setting& setting);

}  // namespace tamarind::net::port_control
