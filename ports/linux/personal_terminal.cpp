#include "ports/linux/personal_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tamarind::serial_backend {
namespace {

// The kernel's device numbers of the terminals that are never a port.
constexpr unsigned kTtyMajor = 5;             // /dev/tty (minor 0) and /dev/console (minor 1)
constexpr unsigned kVirtualConsoleMajor = 4;  // tty0 … tty63; ttyS0 and up are minors 64 and up
constexpr unsigned kVirtualConsoleMinors = 64;

// What /proc/<pid>/stat says of a process: its name, session and controlling terminal.
struct ProcessTerminal {
  std::string name;
  pid_t session = 0;
  unsigned major = 0;
  unsigned minor = 0;
};

// Nothing when the process has no controlling terminal or cannot be read (it ended, or /proc
// hides it). Read with plain calls: every process on the machine is looked at for each device.
std::optional<ProcessTerminal> TerminalOf(const char* stat_path) {
  const int file = ::open(stat_path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  // The name is at most 15 bytes: the fields up to tty_nr fit well within this.
  char text[256];
  const ssize_t size = ::read(file, text, sizeof text - 1);
  ::close(file);
  if (size <= 0) return std::nullopt;
  const std::string_view line(text, static_cast<std::size_t>(size));
  // "812 (bash) S 800 812 812 34817 …": the name may hold spaces and ')', so the fields are
  // counted from the last ')'. After it: state, parent, process group, session, tty_nr.
  const std::size_t name_start = line.find('(');
  const std::size_t name_end = line.rfind(')');
  if (name_start == std::string_view::npos || name_end == std::string_view::npos ||
      name_end < name_start) {
    return std::nullopt;
  }
  text[size] = '\0';
  const char* field = text + name_end + 1;
  while (*field == ' ') ++field;
  if (*field == '\0') return std::nullopt;
  ++field;                    // the state's one letter
  long long numbers[4] = {};  // parent, process group, session, tty_nr
  for (long long& number : numbers) {
    char* rest = nullptr;
    number = std::strtoll(field, &rest, 10);
    if (rest == field) return std::nullopt;
    field = rest;
  }
  const long long tty_nr = numbers[3];
  if (tty_nr <= 0) return std::nullopt;
  // tty_nr packs the numbers as the kernel's new_encode_dev does: minor in bits 0–7 and 20–31,
  // major in bits 8–19.
  const auto packed = static_cast<unsigned long long>(tty_nr);
  return ProcessTerminal{std::string(line.substr(name_start + 1, name_end - name_start - 1)),
                         static_cast<pid_t>(numbers[2]),
                         static_cast<unsigned>((packed >> 8) & 0xfff),
                         static_cast<unsigned>((packed & 0xff) | ((packed >> 12) & 0xfff00))};
}

bool Controls(const std::optional<ProcessTerminal>& process, dev_t device_number) {
  return process && process->major == ::major(device_number) &&
         process->minor == ::minor(device_number);
}

// "bash, pid 812": the session, among the processes this user may see in /proc, whose controlling
// terminal is `device_number`, named by its leader, or by another member once the leader has
// gone; "" when there is none.
std::string SessionOf(dev_t device_number) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return "";
  std::string session;
  char path[64];
  while (const dirent* entry = ::readdir(processes)) {
    char* rest = nullptr;
    const long pid = std::strtol(entry->d_name, &rest, 10);
    if (pid <= 0 || *rest != '\0') continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const auto member = TerminalOf(path);
    if (!Controls(member, device_number)) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(member->session));
    const auto leader = TerminalOf(path);
    session = member->session > 0 && Controls(leader, device_number)
                  ? leader->name + ", pid " + std::to_string(member->session)
                  : member->name + ", pid " + std::to_string(pid);
    break;
  }
  ::closedir(processes);
  return session;
}

}  // namespace

std::string PersonalTerminal(dev_t device_number) {
  const unsigned major = ::major(device_number);
  const unsigned minor = ::minor(device_number);
  if (major == kTtyMajor && minor == 0) return "the terminal of whoever runs the program";
  if (major == kTtyMajor && minor == 1) return "the system console";
  if (major == kVirtualConsoleMajor && minor < kVirtualConsoleMinors) return "a virtual console";
  if (Controls(TerminalOf("/proc/self/stat"), device_number)) {
    return "the terminal this program runs in";
  }
  if (const std::string session = SessionOf(device_number); !session.empty()) {
    return "the terminal of a login session (" + session + ")";
  }
  return "";
}

TerminalCheck CheckForPersonalTerminal(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  return {node.st_rdev, PersonalTerminal(node.st_rdev)};
}

bool OpenedWhatWasChecked(int descriptor, const TerminalCheck& check) {
  struct stat node {};
  if (::fstat(descriptor, &node) != 0) return false;
  return (S_ISCHR(node.st_mode) ? node.st_rdev : 0) == check.device_number;
}

}  // namespace tamarind::serial_backend
