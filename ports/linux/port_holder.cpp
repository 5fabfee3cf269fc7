#include "ports/linux/port_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tamarind::port_holder {
namespace {

enum class Opens { No, Yes, Hidden };

// Whether one of the process's open files is `device`, or whether that cannot be seen (another
// user's process). Links are only read, never followed: following one could wait on a hung
// network or FUSE file.
Opens OpensDevice(const std::filesystem::path& process, const std::string& device) {
  std::error_code error;
  std::filesystem::directory_iterator file(process / "fd", error);
  // A process that has ended meanwhile holds nothing.
  if (error) return error == std::errc::permission_denied ? Opens::Hidden : Opens::No;
  for (std::filesystem::directory_iterator end; !error && file != end; file.increment(error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(file->path(), unreadable) == device && !unreadable) {
      return Opens::Yes;
    }
  }
  return Opens::No;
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
  // Exclusive mode does not say who set it: a process that has the device open is named only when
  // it is the one process besides this one that has it, and no process's files were hidden from
  // view. A program that keeps the other end of a pseudo-terminal, and its own end besides, must
  // not be blamed for another user's program that holds the port.
  const pid_t self = ::getpid();
  pid_t found = 0;
  int openers = 0;
  bool hidden = false;
  for (std::filesystem::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string name = process->path().filename().string();
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str(), &rest, 10);
    if (name.empty() || *rest != '\0' || pid <= 0 || pid == self) continue;
    switch (OpensDevice(process->path(), resolved.string())) {
      case Opens::Yes:
        ++openers;
        found = static_cast<pid_t>(pid);
        break;
      case Opens::Hidden:
        hidden = true;
        break;
      case Opens::No:
        break;
    }
  }
  return !error && !hidden && openers == 1 ? found : 0;
}

}  // namespace tamarind::port_holder
