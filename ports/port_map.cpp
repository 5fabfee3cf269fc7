/*
 * Turns the port map's text into a table from port number to device path, and records each ignored
 * line as a problem with its line number and reason. Read loads the file up to a size limit and
 * hands the text to Parse. When the file is cut by the limit, only its whole lines are parsed.
 * When it cannot be read, every port is left without a device. DevicePath, SameDeviceBefore and
 * Lists answer from the table, and DevicePath falls back to the platform default for unlisted
 * ports. PortMapText writes a complete map as text.
 */
#include "ports/port_map.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file_access.h"
#include "base/line_ends.h"
#include "base/port_numbering.h"
#include "ports/net/network_address.h"

namespace tamarind {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only spaces and tabs are stripped, so any other byte stays part of the name or path.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

PortMap PortMap::Parse(const std::string& text) {
  PortMap map;
  int line_number = 0;
  // Editors on other systems start a UTF-8 file with a byte-order mark.
  std::string_view lines = text;
  if (lines.starts_with(kByteOrderMark)) lines.remove_prefix(kByteOrderMark.size());
  ForEachLine(lines, [&map, &line_number](std::string_view line) {
    ++line_number;
    // The line is recorded as it stood, and callers return at once, so an ignored line adds no
    // entry.
    const auto ignore = [&](const char* reason) {
      map.problems_.push_back({line_number, std::string(line), reason});
    };
    // Only the first 64 bytes of an overlong line are kept in the problem, which keeps the list
    // short.
    if (line.size() > kMostLineBytes) {
      map.problems_.push_back({line_number, std::string(line.substr(0, 64)) + "…",
                               "longer than 4096 bytes, which no path is"});
      return;
    }
    // Everything from the first '#' on is a comment, even inside a path.
    const std::string_view content = Trim(line.substr(0, line.find('#')));
    if (content.empty()) return;

    // The name is what stands before the first '=', and the device is everything after it: "COM3 =
    // /dev/ttyUSB0" gives 3 and "/dev/ttyUSB0".
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return ignore("not of the form COMn=path");
    const std::optional<int> number = ParsePortName(Trim(content.substr(0, equals)));
    if (!number) return ignore("not a port name COM1 … COM30");
    if (!IsPortNumber(*number)) return ignore("no such port (ports are COM1 … COM30)");
    if (map.listed_.count(*number) != 0) return ignore("port listed again; the first line counts");
    const std::string_view device = Trim(content.substr(equals + 1));
    // A network address that cannot be used leaves the port without a device rather than
    // letting it fall through to the machine's own port.
    if (net::IsNetworkDevice(device) && !net::ParseNetworkAddress(device)) {
      // An empty entry, rather than none, stops DevicePath from falling back to the default
      // device.
      map.listed_[*number] = "";
      return ignore("not a network address rfc2217://HOST:PORT or socket://HOST:PORT");
    }
    map.listed_[*number] = std::string(device);
  });
  return map;
}

PortMap PortMap::Read(const std::string& file_name) {
  const FileContents file = ReadFileDenyingWriters(file_name, kMostBytesRead);
  if (file.bytes && file.whole) return Parse(*file.bytes);
  if (file.bytes) {
    // Only whole lines are read: a line cut by the limit is no entry.
    const std::string_view read = *file.bytes;
    // For "COM1=a\nCOM2=b", last_end is 6, so only "COM1=a\n" is parsed.
    const std::size_t last_end = read.find_last_of("\r\n");
    const std::string_view whole_lines =
        last_end == std::string_view::npos ? std::string_view() : read.substr(0, last_end + 1);
    PortMap map = Parse(std::string(whole_lines));
    int lines = 0;
    ForEachLine(whole_lines, [&lines](std::string_view) { ++lines; });
    // The problem is placed one line past the last whole line, where the cut line begins.
    map.problems_.push_back({lines + 1, "",
                             "the file is " + std::to_string(file.version.size) +
                                 " bytes long: only its lines within the first 256 KiB are read"});
    return map;
  }

  PortMap map;
  std::error_code ignored;
  // symlink_status treats a dangling link as present, so only a truly missing file gives the
  // defaults.
  if (std::filesystem::symlink_status(file_name, ignored).type() ==
      std::filesystem::file_type::not_found) {
    return map;
  }
  for (int number = 1; number <= kPortCount; ++number) map.listed_[number] = "";
  map.problems_.push_back({0, "", file.why_not});
  return map;
}

std::string PortMapText(const std::map<int, std::string>& devices) {
  std::string text;
  for (int number = 1; number <= kPortCount; ++number) {
    const auto found = devices.find(number);
    text += PortName(number) + "=" + (found == devices.end() ? "" : found->second) + "\n";
  }
  return text;
}

std::string PortMap::DevicePath(const std::string& port_name) const {
  const std::optional<int> number = ParsePortName(port_name);
  if (!number || !IsPortNumber(*number)) return "";
  const auto found = listed_.find(*number);
  if (found != listed_.end()) return found->second;
  return DefaultDevicePath(*number);
}

std::string PortMap::SameDeviceBefore(const std::string& port_name) const {
  const std::optional<int> number = ParsePortName(port_name);
  if (!number || !IsPortNumber(*number)) return "";
  const std::string device = DevicePath(port_name);
  // A server may well take several connections to one of its ports; only a local device is
  // known to be opened once.
  if (device.empty() || net::IsNetworkDevice(device)) return "";
  // Lower numbers are tried in order, so the earliest port with the same device is named.
  for (int earlier = 1; earlier < *number; ++earlier) {
    const std::string other = DevicePath(PortName(earlier));
    if (other.empty() || net::IsNetworkDevice(other)) continue;
    if (other == device || SameLocalDevice(other, device)) return PortName(earlier);
  }
  return "";
}

bool PortMap::Lists(const std::string& port_name) const {
  const std::optional<int> number = ParsePortName(port_name);
  return number && listed_.contains(*number);
}

}  // namespace tamarind
