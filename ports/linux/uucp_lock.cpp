#include "ports/linux/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tamarind::uucp_lock {
namespace {

// A lock file is a few bytes; anything longer is garbage and is not read further.
constexpr std::size_t kMostLockBytes = 64;
// Another program that keeps replacing the lock under us: after this many rounds it holds it.
constexpr int kTakeAttempts = 4;

std::string& LockFolder() {
  static std::string folder = kSystemLockFolder;
  return folder;
}

enum class Found { Nothing, Unreadable, Contents };

Found ReadLockFile(const std::string& path, std::string& contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A folder we may not enter, or none at all, holds no lock we could honour.
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0 ? Found::Unreadable : Found::Nothing;
  }
  char bytes[kMostLockBytes + 1];
  ssize_t count = 0;
  do {
    count = ::read(fd, bytes, sizeof bytes);
  } while (count < 0 && errno == EINTR);
  ::close(fd);
  if (count < 0) return Found::Unreadable;
  contents.assign(bytes, static_cast<std::size_t>(count));
  return Found::Contents;
}

// Writes our lock under a temporary name in the lock folder and links it to `path`. EEXIST when
// another lock got there first; another errno when the folder cannot take our lock.
int LinkOurLock(const std::string& path) {
  std::string temporary = LockFolder() + "/.tamarind-lock-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  // Other users' programs read it to see who holds the port.
  const bool written =
      ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(length)) == length;
  const bool closed = ::close(fd) == 0;
  int error = written && closed ? 0 : EIO;
  if (error == 0 && ::link(temporary.c_str(), path.c_str()) != 0) error = errno;
  ::unlink(temporary.c_str());
  return error;
}

std::string ResolvedPath(const std::string& device) {
  char* resolved = ::realpath(device.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path(resolved);
  ::free(resolved);
  return path;
}

// Whether a lock file names a running process other than this one; `holder` gets it (0 when the
// lock cannot be read, which counts as held too).
bool HeldByAnother(const std::string& path, pid_t& holder) {
  std::string contents;
  const Found found = ReadLockFile(path, contents);
  holder = 0;
  if (found == Found::Nothing) return false;
  if (found == Found::Unreadable) return true;
  holder = LockedPid(contents);
  return holder != ::getpid() && IsRunning(holder);
}

}  // namespace

std::string UseLockFolder(std::string folder) {
  return std::exchange(LockFolder(), std::move(folder));
}

std::string PathLockFileName(const std::string& device) {
  constexpr std::string_view kDevFolder = "/dev/";
  const std::string path = ResolvedPath(device);
  if (!path.starts_with(kDevFolder)) return "";
  std::string below = path.substr(kDevFolder.size());
  if (below.find('/') == std::string::npos) return "";
  std::replace(below.begin(), below.end(), '/', '_');
  return "LCK.." + below;
}

std::string LockFileName(const std::string& device) {
  const std::string path = ResolvedPath(device);
  if (path.empty()) return "";
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return name.empty() ? "" : "LCK.." + name;
}

pid_t LockedPid(std::string_view contents) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < contents.size() && blank(contents[i])) ++i;
  const std::size_t digits_start = i;
  long long pid = 0;
  while (i < contents.size() && digit(contents[i]) && pid <= 0x7fffffff) {
    pid = pid * 10 + (contents[i] - '0');
    ++i;
  }
  const bool has_digits = i > digits_start;
  while (i < contents.size() && blank(contents[i])) ++i;
  if (has_digits && i == contents.size()) return pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;

  // Older programs wrote the int itself; text of blanks and digits alone is never that.
  int binary = 0;
  const bool text =
      std::all_of(contents.begin(), contents.end(), [&](char c) { return blank(c) || digit(c); });
  if (!text && contents.size() == sizeof binary) {
    std::memcpy(&binary, contents.data(), sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

bool IsRunning(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

Lock::~Lock() {
  Release();
}

Lock::Lock(Lock&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      name_(std::exchange(other.name_, {})),
      owner_(std::exchange(other.owner_, 0)) {}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    name_ = std::exchange(other.name_, {});
    owner_ = std::exchange(other.owner_, 0);
  }
  return *this;
}

void Lock::Release() {
  if (path_.empty()) return;
  std::string contents;
  if (owner_ == ::getpid() && ReadLockFile(path_, contents) == Found::Contents &&
      LockedPid(contents) == owner_) {
    ::unlink(path_.c_str());
  }
  path_.clear();
  name_.clear();
  owner_ = 0;
}

Claim Take(const std::string& device) {
  Claim claim;
  const std::string name = LockFileName(device);
  if (name.empty()) return claim;
  const std::string path = LockFolder() + "/" + name;
  const pid_t self = ::getpid();
  // The other name is honoured but never written nor taken over.
  const std::string other_name = PathLockFileName(device);
  if (!other_name.empty() && HeldByAnother(LockFolder() + "/" + other_name, claim.holder)) {
    claim.held_by_other = true;
    return claim;
  }

  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    std::string contents;
    const Found found = ReadLockFile(path, contents);
    if (found == Found::Unreadable) {
      // A lock we may not read: whoever made it says the port is theirs.
      claim.held_by_other = true;
      return claim;
    }
    if (found == Found::Contents) {
      const pid_t holder = LockedPid(contents);
      if (holder != self && IsRunning(holder)) {
        claim.held_by_other = true;
        claim.holder = holder;
        return claim;
      }
      // Stale. One we may not remove (another user's, in a sticky folder) leaves us without a
      // lock; flock and exclusive mode still keep the port ours.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return claim;
    }
    const int error = LinkOurLock(path);
    if (error == 0) {
      claim.lock.path_ = path;
      claim.lock.name_ = name;
      claim.lock.owner_ = self;
      return claim;
    }
    // Not EEXIST: the folder does not take locks from this user; go on without one.
    if (error != EEXIST) return claim;
  }
  claim.held_by_other = true;
  return claim;
}

}  // namespace tamarind::uucp_lock
