/*
 * Turns the simulator's command line into SimulatorOptions. ParseOptions looks for help, then
 * version, across all arguments before anything else, then walks them in order: --map takes the
 * next argument, other dash words are refused, and every other word is a port. A port is split at
 * colons, its trailing unplug= field is read by ParseUnplug and the rest by ParsePort, with
 * ReadNumber bounding each number. The first problem ends parsing and is reported with its
 * argument.
 */
#include "devsim/simulator_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/port_numbering.h"

namespace tamarind::devsim {
namespace {

// A decimal number of digits only, within [minimum, maximum]; nothing else.
bool ReadNumber(std::string_view text, std::uint32_t minimum, std::uint32_t maximum,
                std::uint32_t& value) {
  // Only ASCII digits pass, so signs, spaces and empty text are refused before conversion.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // A value past the 32-bit range, such as "4294967296", makes from_chars report an error, so it
  // fails here instead of wrapping; only then are the caller's bounds applied.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= minimum &&
         value <= maximum;
}

std::vector<std::string_view> SplitAtColons(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    // Each colon ends a field: "COM3:modem:250" gives three fields, "COM3:" gives "COM3" and an
    // empty one, and text with no colon gives one.
    const std::size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    text.remove_prefix(colon + 1);
  }
}

// Reads "LINES[+MS]", what follows "unplug=", into `unplug`, or says what is wrong with it.
std::string ParseUnplug(std::string_view text, UnplugOptions& unplug) {
  // With no '+', substr takes all the text as LINES: "3" sets after_lines to 3 and leaves
  // back_after_ms unset, while "3+2000" also sets 2000.
  const std::size_t plus = text.find('+');
  if (!ReadNumber(text.substr(0, plus), 1, kMostLinesBeforeUnplug, unplug.after_lines)) {
    return "unplug= needs the line after which the device goes, 1 … " +
           std::to_string(kMostLinesBeforeUnplug);
  }
  if (plus == std::string_view::npos) return "";
  std::uint32_t back = 0;
  // For "3+" the text after '+' is empty, which ReadNumber refuses.
  if (!ReadNumber(text.substr(plus + 1), 0, kLongestUnplugMs, back)) {
    return "unplug=LINES+MS: the device comes back after 0 … " + std::to_string(kLongestUnplugMs) +
           " ms";
  }
  unplug.back_after_ms = back;
  return "";
}

// Reads "COMn[:modem|:echo][:delay][:unplug=LINES[+MS]]" into `port`, or says what is wrong with
// it.
std::string ParsePort(std::string_view argument, SimulatedPortOptions& port) {
  std::vector<std::string_view> fields = SplitAtColons(argument);
  constexpr std::string_view kUnplug = "unplug=";
  // The unplug field is recognised only as the last of at least two fields, so
  // "COM3:unplug=2:echo" puts it in the kind slot and is refused as an unknown kind.
  if (fields.size() >= 2 && fields.back().starts_with(kUnplug)) {
    std::string_view unplug = fields.back();
    unplug.remove_prefix(kUnplug.size());
    if (std::string problem = ParseUnplug(unplug, port.unplug); !problem.empty()) return problem;
    fields.pop_back();
  }
  // With any unplug field gone, at most name, kind and delay remain; "COM3:modem:250:9" has four
  // and is refused.
  if (fields.size() > 3) return "too many ':' fields";
  const std::string_view name = fields[0];
  const std::optional<int> number = ParsePortName(name);
  // Both the literal "COM" prefix and the 1 … 30 range must hold, whatever else ParsePortName
  // might accept.
  if (!name.starts_with("COM") || !number || !IsPortNumber(*number)) {
    return "not a port name COM1 … COM30";
  }
  port.number = *number;
  if (fields.size() >= 2) {
    if (fields[1] == "modem") {
      port.kind = BehaviourKind::Modem;
    } else if (fields[1] == "echo") {
      port.kind = BehaviourKind::Echo;
    } else {
      return "unknown device kind '" + std::string(fields[1]) + "' (modem or echo)";
    }
  }
  // A delay needs a kind before it: "COM3:250" puts 250 in the kind field and fails there.
  if (fields.size() == 3 &&
      !ReadNumber(fields[2], 0, kLongestAnswerDelayMs, port.answer_delay_ms)) {
    return "answer delay must be 0 … " + std::to_string(kLongestAnswerDelayMs) + " ms";
  }
  return "";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  // Help is checked first and returns before any other argument is judged, so "--help --bogus" is
  // not an error; both help and version return with no ports.
  if (std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--help" || argument == "-h";
      })) {
    parsed.options.help = true;
    return parsed;
  }
  if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
    parsed.options.version = true;
    return parsed;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--map") {
      // An empty name is refused because an empty map_file means printing the map instead.
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        parsed.error = "--map needs a file name";
        return parsed;
      }
      // The pre-increment consumes the file name so it is not read again as a port.
      parsed.options.map_file = arguments[++i];
      continue;
    }
    if (argument.starts_with("-")) {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
    SimulatedPortOptions port;
    if (const std::string problem = ParsePort(argument, port); !problem.empty()) {
      parsed.error = argument + ": " + problem;
      return parsed;
    }
    // Ports clash by number alone, so "COM3" and "COM3:echo" together are refused.
    const bool taken = std::any_of(parsed.options.ports.begin(), parsed.options.ports.end(),
                                   [&](const auto& other) { return other.number == port.number; });
    if (taken) {
      parsed.error = argument + ": COM" + std::to_string(port.number) + " is named twice";
      return parsed;
    }
    parsed.options.ports.push_back(port);
  }
  if (parsed.options.ports.empty()) parsed.error = "name at least one port, e.g. COM1";
  return parsed;
}

std::string UsageText() {
  return "usage: tamarind-devsim [--map FILE] PORT...\n"
         "       tamarind-devsim --version\n"
         "\n"
         "Simulates serial devices on pseudo-terminals until SIGINT or SIGTERM.\n"
         "PORT is COMn[:KIND[:DELAY]][:unplug=LINES[+MS]]: COMn is COM1 ... COM30, KIND\n"
         "is modem (the default, Hayes-style: echo, OK, ERROR, ATE0, ATI) or echo (sends\n"
         "every byte back), DELAY is how many milliseconds the device waits before it\n"
         "answers (0 ... 60000).\n"
         "With unplug=LINES+MS the device is unplugged once its answer to line LINES\n"
         "(a line ends with CR, LF or CR LF) has been read: its pseudo-terminal closes\n"
         "and the link the map names for it is removed; what it receives meanwhile is\n"
         "not answered. MS milliseconds later (0 ... 3600000) it is plugged back in as\n"
         "a new pseudo-terminal behind the same link, freshly started; without +MS it\n"
         "stays away. Such a port is mapped to that link, in a folder of its own under\n"
         "$TMPDIR (or /tmp) that is removed on exit.\n"
         "\n"
         "The port map lines (Tamarindports.txt, all thirty ports, unused ones to no\n"
         "device) are printed, or written to FILE with --map; on exit FILE is rewritten\n"
         "with every port mapped to no device. Then each received chunk is printed as\n"
         "'COMn <- bytes' and each answer as 'COMn -> bytes', as the receive log writes\n"
         "them: every byte below 0x20 and from 0x80 up as <hh> (two lower-case hex\n"
         "digits), every other byte, 0x7F included, as it is; an unplug as 'COMn !!\n"
         "unplugged for MS ms', a return as 'COMn !! plugged back in on PTY'.\n"
         "\n"
         "example: tamarind-devsim --map Tamarindports.txt COM1 COM2:echo COM3:modem:250\n"
         "         tamarind-devsim --map Tamarindports.txt COM1 COM2:modem:unplug=3+2000\n";
}

}  // namespace tamarind::devsim
