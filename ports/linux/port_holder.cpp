#include "ports/linux/port_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

// The process that holds an flock on `device`, from the kernel's table of locks, in which a file
// is "major:minor:inode" of its file system (hex, hex, decimal). 0 when none does.
pid_t FlockHolder(const std::string& device) {
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(node.st_dev), ::minor(node.st_dev),
                static_cast<unsigned long long>(node.st_ino));
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 812 00:19:3 0 EOF"; a process waiting for a lock has "->" after the
  // number and is no holder.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file_id;
    long pid = 0;
    if (fields >> number >> kind >> mode >> access >> pid >> file_id && kind == "FLOCK" &&
        file_id == file && pid > 0) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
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
  // The one holding the lock is the one that keeps us out; others may merely have it open.
  if (const pid_t locker = FlockHolder(device); locker != 0) return locker;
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
