#include "ports/port_holder_posix.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tamarind::port_holder {
namespace {

// Whether one of `pid`'s open files is `device`. Links are only read, never followed: following
// one could wait on a hung network or FUSE file.
bool HasOpen(const std::filesystem::path& process, const std::string& device) {
  std::error_code error;
  // Another user's process, or one that has ended, ends the walk without an error.
  for (std::filesystem::directory_iterator file(process / "fd", error), end; !error && file != end;
       file.increment(error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(file->path(), unreadable) == device && !unreadable) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string Describe(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) {
    return name + " (pid " + std::to_string(pid) + ")";
  }
  return "process " + std::to_string(pid);
}

pid_t FindHolder(const std::string& device) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(device, error);
  if (error) return 0;
  const pid_t self = ::getpid();
  pid_t found_self = 0;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string name = process->path().filename().string();
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str(), &rest, 10);
    if (name.empty() || *rest != '\0' || pid <= 0) continue;
    if (!HasOpen(process->path(), resolved.string())) continue;
    if (pid != self) return static_cast<pid_t>(pid);
    found_self = self;
  }
  return found_self;
}

}  // namespace tamarind::port_holder
