#pragma once

#include <string>
#include <string_view>

#include "ports/device_control.h"

namespace tamarind {

// Cuts the first `separator`-delimited token off `text`, in place, into `token`. A control byte
// (any byte that is negative as a signed char: below 0x20, or 0x80 and up) ends the whole text.
void CutToken(std::string& token, std::string& text, char separator);

// A port's settings line as typed, read once into the settings the port is opened with: "9600,N,8"
// is the baud rate, the parity letter (N, E, O, M or S) and the data bits (5 … 8; only the first
// character of that field counts); the stop bits are always one. A control byte, or any byte from
// 0x80 up, ends the line. Holds texts and a record, never a port.
class PortSettings {
 public:
  static PortSettings From(std::string_view text);

  const std::string& text() const { return text_; }  // as typed, bytes as in the file
  // What a port opens with; all zero when the line is not understood.
  const DeviceControl& device_control() const { return device_control_; }
  // What is wrong with the line, in a few words naming the setting ("9600,X,8": `parity "X" is
  // not one of N, E, O, M, S`; "19200,N": "no data bits"); "" when it is understood.
  const std::string& problem() const { return problem_; }
  bool IsUnderstood() const { return problem_.empty(); }

 private:
  PortSettings() = default;

  std::string text_;
  DeviceControl device_control_;
  std::string problem_;
};

}  // namespace tamarind
