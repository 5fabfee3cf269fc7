#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/file_names.h"

namespace tamarind {

// A line of the port map that was ignored, or the map as a whole that could not be read, kept so
// the window can show it once.
struct PortMapProblem {
  int line_number = 0;  // counted from 1; 0 for the whole file, which could not be read
  std::string line;     // the line as it stood
  std::string reason;   // what is wrong with it, in a few words
};

// Where each port name leads: the optional file "Tamarindports.txt", one "COMn=path" a line
// ('#' starts a comment, blanks around '=' allowed, "COMn=" alone means no device, a UTF-8
// byte-order mark at the start is skipped). A path may also be a port on another machine,
// "rfc2217://HOST:PORT" or "socket://HOST:PORT"; one of those that cannot be used is reported
// and leaves the port without a device. A port not listed leads to the platform's own device
// for it (DefaultDevicePath, ports/linux/port_map_linux.cpp, ports/win32/port_map_win32.cpp).
// Read once at start-up, before the probe, on every platform alike.
class PortMap {
 public:
  static constexpr const char* kFileName = kPortMapFileName;
  // The map is read only this far: room for thirty entries of the longest path and many comments.
  // A longer file is read up to its last line end within it, and says so.
  static constexpr std::uint64_t kMostBytesRead = 256 * 1024;
  // A line longer than this (no path is) is ignored, and said with its start only.
  static constexpr std::size_t kMostLineBytes = 4096;

  // Reads `file_name`; a missing file gives the default map with no problems. A file that is there
  // but cannot be read (a folder, no permission, held open for writing) gives a map in which no
  // port has a device, with that problem: what it would have said is unknown, and the defaults lead
  // to the machine's own serial ports.
  static PortMap Read(const std::string& file_name = kFileName);
  // Parses the file's text (any line ends).
  static PortMap Parse(const std::string& text);

  // The device path for a port name ("COM7"), or the empty text when the name maps to no device
  // (listed as "COMn=", or not a port name COM1 … COM30 at all).
  std::string DevicePath(const std::string& port_name) const;

  // The first port before `port_name` whose local device is the same one ("COM1"): the same
  // path, or another name of the same device (a link, such as a by-id name); "" when there is
  // none, and for a port on another machine. Two ports of one device would take each other's
  // lines and answers.
  std::string SameDeviceBefore(const std::string& port_name) const;

  // Whether the file lists the port ("COMn=…"), rather than leaving it to its default device.
  bool Lists(const std::string& port_name) const;

  const std::vector<PortMapProblem>& Problems() const { return problems_; }

 private:
  std::map<int, std::string> listed_;  // port number → path ("" for no device)
  std::vector<PortMapProblem> problems_;
};

// The text of a map that names all thirty ports: those in `devices` (port number → device path)
// lead there, every other one to no device ("COMn="), so that nothing falls through to a default
// device. LF line ends. What the simulator and the tests write.
std::string PortMapText(const std::map<int, std::string>& devices);

// The device of port `number` (1 … 30) when the map does not list it; the platform's own naming
// (on Linux /dev/ttyS<n-1>).
std::string DefaultDevicePath(int number);

// Whether two local device paths that differ as written lead to the same device (on Linux a link
// or another node of the same device, looked up and never opened; on Windows the same name in
// another case).
bool SameLocalDevice(const std::string& first, const std::string& second);

}  // namespace tamarind
