/*
 * The modem collects received bytes into a line until CR, then runs that line with ExecuteLine and
 * appends its framed reply. Echo, the partial line and the overflow flag persist between Answer
 * calls, so one command may arrive over several chunks. MakeBehaviour builds a fresh device of
 * either kind.
 */
#include "devsim/device_behaviour.h"

#include <cctype>

namespace tamarind::devsim {
namespace {

constexpr const char* kCrLf = "\r\n";

std::string Framed(std::string_view reply) {
  return kCrLf + std::string(reply) + kCrLf;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

std::string HayesModem::Answer(std::string_view received) {
  std::string answer;
  for (const char byte : received) {
    // Echo is checked byte by byte, so bytes after an ATE0 line's CR in the same chunk are no
    // longer echoed.
    if (echo_) answer += byte;
    if (byte == '\r') {
      // The line and its overflow flag are taken and reset before the line runs, so the next line
      // always starts empty.
      const bool overflowed = line_overflowed_;
      const std::string line = std::move(line_);
      line_.clear();
      line_overflowed_ = false;
      if (overflowed) {
        answer += Framed("ERROR");
      } else if (!line.empty()) {
        answer += ExecuteLine(line);
      }
    } else if (byte == '\n') {
      continue;
    } else if (line_.size() < kCommandLineLimit) {
      line_ += byte;
    } else {
      line_overflowed_ = true;
    }
  }
  return answer;
}

// Runs one command line: "AT" (either case) and then commands of a letter and optional digits.
// Extended commands ("+…") take the rest of the line and are simply accepted.
std::string HayesModem::ExecuteLine(const std::string& line) {
  if (line.size() < 2 || Upper(line[0]) != 'A' || Upper(line[1]) != 'T') return Framed("ERROR");

  std::string information;
  // Echo changes apply only once the whole line is accepted: "ATE0E5" answers ERROR and leaves
  // echo as it was.
  bool echo = echo_;
  std::size_t at = 2;
  while (at < line.size()) {
    const char command = Upper(line[at++]);
    if (command == ' ') continue;
    if (command == '+') break;
    // For "&" the next character is taken as its letter, so "AT&F0" skips the F and reads "0" as
    // digits.
    if (command == '&' && at < line.size()) ++at;
    std::string digits;
    while (at < line.size() && IsDigit(line[at])) digits += line[at++];
    if (command == 'E') {
      if (digits.empty() || digits == "0") {
        echo = false;
      } else if (digits == "1") {
        echo = true;
      } else {
        return Framed("ERROR");
      }
    } else if (command == 'Z') {
      echo = true;
    } else if (command == 'I') {
      information += Framed(kIdentification);
    }
  }
  echo_ = echo;
  return information + Framed("OK");
}

std::unique_ptr<DeviceBehaviour> MakeBehaviour(BehaviourKind kind) {
  switch (kind) {
    case BehaviourKind::Modem:
      return std::make_unique<HayesModem>();
    case BehaviourKind::Echo:
      return std::make_unique<ByteEcho>();
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

}  // namespace tamarind::devsim
