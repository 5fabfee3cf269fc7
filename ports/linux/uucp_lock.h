#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The lock files by which terminal programs on Linux tell each other that a port is in use:
// "LCK..ttyUSB0" in /var/lock, holding the user's process id. Honoured and written beside flock
// and exclusive mode, which only protect against programs that use those too.
namespace tamarind::uucp_lock {

struct Claim;

inline constexpr const char* kSystemLockFolder = "/var/lock";

// Makes `folder` the one every later lock is looked for and made in (tests use a scratch
// folder); returns the folder used until now.
std::string UseLockFolder(std::string folder);

// "LCK..ttyUSB0": named after the device the path leads to, so a /dev/serial/by-id link and its
// tty share one lock, as with other programs. "" when the path leads to nothing.
std::string LockFileName(const std::string& device);

// The other name programs give a device below a folder of /dev: the path below /dev with '/'
// made '_' ("LCK..pts_5" for /dev/pts/5, where LockFileName gives "LCK..5"). "" for a device
// directly in /dev or outside it, which has one name only.
std::string PathLockFileName(const std::string& device);

// The process id a lock file's contents name: a decimal padded with blanks (most programs write
// "%10d\n"), or a binary int as older ones wrote. 0 when it names none.
pid_t LockedPid(std::string_view contents);

// True while `pid` is a running process, ours or another user's.
bool IsRunning(pid_t pid);

// A lock file this process made; removed when the object ends, unless it no longer names us (a
// forked child, or another program that took it over in the meantime, keeps it).
class Lock {
 public:
  Lock() = default;
  ~Lock();
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // The lock file's name ("LCK..ttyUSB0"), "" when no lock is held.
  const std::string& name() const { return name_; }

 private:
  friend Claim Take(const std::string& device);
  void Release();

  std::string path_;
  std::string name_;
  pid_t owner_ = 0;
};

// What came of asking for a device's lock.
struct Claim {
  // A running process other than this one holds the lock: the port is not to be opened.
  bool held_by_other = false;
  pid_t holder = 0;  // that process, 0 when its lock cannot be read
  // The lock made for us; none when the device has no name or the folder is not writable for
  // this user (the port is then opened without one).
  Lock lock;
};

// Takes the device's lock: a lock of a running process other than this one, under either of its
// names, refuses; only LockFileName's is written, and only it is replaced when stale. A stale one
// (its process gone, or contents that name none) is removed and replaced. Made atomically (written
// under a temporary name and linked to its own), so two programs can never both believe they
// hold it. A lock naming this process counts as stale: the caller has made sure that no port of
// ours holds it.
Claim Take(const std::string& device);

}  // namespace tamarind::uucp_lock
