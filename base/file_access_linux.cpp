#include "base/file_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded_open_linux.h"
#include "base/unique_descriptor.h"

namespace tamarind {
namespace {

// While a lease is held, another process opening the file makes the kernel announce the lease
// break with SIGIO, whose default action ends the program. Every lease here is given up at once,
// so the announcement is not wanted: SIGIO at its default is ignored, checked before each lease
// because anything may have put the default back. A handler someone installed is left alone.
// False when SIGIO could not be made harmless: then no lease may be taken.
bool LeaseBreaksAreHarmless() {
  struct sigaction current {};
  if (::sigaction(SIGIO, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGIO, &ignore, nullptr) == 0;
}

enum class Lease { Taken, Refused, NotPermitted };

// A read lease is refused while any process (this one too) holds the file open for writing; a
// write lease while any other process holds it open at all. Leases are not permitted on another
// user's file, nor on file systems without them.
Lease TakeLease(int fd, int kind) {
  if (!LeaseBreaksAreHarmless()) return Lease::NotPermitted;
  if (::fcntl(fd, F_SETLEASE, kind) == 0) return Lease::Taken;
  return errno == EAGAIN ? Lease::Refused : Lease::NotPermitted;
}

void ReleaseLease(int fd) {
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

// Linux has no share modes. A read lease cannot be taken while any process holds the file open
// for writing, which is exactly "deny writers". Where leases are not permitted the check cannot
// be made: NotPermitted.
Lease CheckForWriters(int fd) {
  const Lease lease = TakeLease(fd, F_RDLCK);
  if (lease == Lease::Taken) ReleaseLease(fd);
  return lease;
}

// The file an open descriptor leads to, as it is now; the hash is left for the caller.
std::optional<FileVersion> VersionOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  FileVersion version;
  version.volume = static_cast<std::uint64_t>(status.st_dev);
  version.index = static_cast<std::uint64_t>(status.st_ino);
  version.size = static_cast<std::uint64_t>(status.st_size);
  version.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return version;
}

// Reads the whole file from its start, whatever the descriptor's offset, or its first
// `most_bytes`; false on a read error.
bool ReadAll(int fd, std::string& contents, std::uint64_t most_bytes = kWholeFile) {
  char chunk[64 * 1024];
  for (off_t offset = 0;;) {
    const std::uint64_t left = most_bytes - static_cast<std::uint64_t>(offset);
    if (left == 0) return true;
    const std::size_t wanted = left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
    const ssize_t count = ::pread(fd, chunk, wanted, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    contents.append(chunk, static_cast<std::size_t>(count));
    offset += count;
  }
}

// Whether the open file is still the version `as_read`, by its status and then by its bytes.
bool StillVersion(int fd, const FileVersion& as_read) {
  std::optional<FileVersion> now = VersionOf(fd);
  if (!now) return false;
  now->bytes_hash = as_read.bytes_hash;
  if (*now != as_read) return false;
  std::string contents;
  contents.reserve(static_cast<std::size_t>(as_read.size));
  return ReadAll(fd, contents) && HashOfBytes(contents) == as_read.bytes_hash;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool CanOpenForReading(const std::string& file_name) {
  return OpenGuarded(file_name, O_RDONLY).file.valid();
}

std::string RefusalToOpen(const std::string& file_name) {
  GuardedOpen opened = OpenGuarded(file_name, O_RDONLY);
  return opened.refused ? std::move(opened.why_not) : std::string();
}

FileContents ReadFileDenyingWriters(const std::string& file_name, std::uint64_t most_bytes) {
  const auto refused = [](std::string why) {
    FileContents refusal;
    refusal.why_not = std::move(why);
    return refusal;
  };
  GuardedOpen opened = OpenGuarded(file_name, O_RDONLY);
  if (!opened.file.valid()) return refused(std::move(opened.why_not));
  const UniqueDescriptor file = std::move(opened.file);
  const Lease writers = CheckForWriters(file.get());
  if (writers == Lease::Refused) return refused("held open for writing by another program");
  std::string contents;
  if (const auto before = VersionOf(file.get()); before && before->size > 0) {
    contents.reserve(static_cast<std::size_t>(std::min(before->size, most_bytes)));
  }
  if (!ReadAll(file.get(), contents, most_bytes)) return refused(std::strerror(errno));
  // Taken after the read: a writer that came in during it changed the time, and the hash is of
  // what was read, so such a version never matches the file as it is later.
  std::optional<FileVersion> version = VersionOf(file.get());
  if (!version) return refused(std::strerror(errno));
  version->bytes_hash = HashOfBytes(contents);
  const bool whole = contents.size() < most_bytes || version->size <= most_bytes;
  return {std::move(contents), "", *version,
          writers == Lease::NotPermitted ? WriterCheck::Impossible : WriterCheck::Made, whole};
}

std::optional<FileVersion> LookAtFile(const std::string& file_name) {
  struct stat status {};
  if (::stat(file_name.c_str(), &status) != 0) return std::nullopt;
  FileVersion version;
  version.volume = static_cast<std::uint64_t>(status.st_dev);
  version.index = static_cast<std::uint64_t>(status.st_ino);
  version.size = static_cast<std::uint64_t>(status.st_size);
  version.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return version;
}

WriteOutcome ReplaceFile(const std::string& file_name, std::string_view bytes) {
  // Cut only once the open found a regular file it may write.
  const UniqueDescriptor file = OpenGuarded(file_name, O_WRONLY | O_CREAT).file;
  if (!file.valid() || ::ftruncate(file.get(), 0) != 0) return WriteOutcome::CannotCreate;
  return WriteAll(file.get(), bytes) ? WriteOutcome::Written : WriteOutcome::ShortWrite;
}

Outcome ReplaceFileAtomically(const std::string& file_name, std::string_view bytes) {
  if (std::optional<std::string> why = WhyNotReplace(file_name)) return Outcome::Failure(*why);
  std::string temporary;
  const auto failed = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return Outcome::Failure(std::strerror(error));
  };
  {
    const UniqueDescriptor file = CreateTemporaryBeside(file_name, temporary);
    if (!file.valid()) return Outcome::Failure(std::strerror(errno));
    if (!WriteAll(file.get(), bytes)) return failed(errno != 0 ? errno : EIO);
    // On disk before the name points at it, so a power cut never leaves the name on an empty file.
    if (::fsync(file.get()) != 0) return failed(errno);
  }
  if (std::rename(temporary.c_str(), file_name.c_str()) != 0) return failed(errno);
  return {};
}

Emptying EmptyFileIfUnchanged(const std::string& file_name, const FileVersion& as_read) {
  const auto cannot = [](std::string why) {
    return Emptying{EmptyOutcome::CannotEmpty, std::move(why)};
  };
  // Opened by name once per attempt and then only through the descriptor: a file renamed over
  // the name meanwhile is another file, and this descriptor never reaches it.
  const auto open_for_cutting = [&file_name](UniqueDescriptor& file) -> std::optional<Emptying> {
    GuardedOpen opened = OpenGuarded(file_name, O_RDWR);
    if (!opened.file.valid()) {
      if (opened.error == ENOENT) return Emptying{EmptyOutcome::Changed, ""};
      // A folder: the words a read of it gives, as the read of the job found it.
      if (opened.error == EISDIR || opened.why_not == std::strerror(EISDIR)) {
        return Emptying{EmptyOutcome::CannotEmpty, "not a regular file"};
      }
      return Emptying{EmptyOutcome::CannotEmpty, std::move(opened.why_not)};
    }
    file = std::move(opened.file);
    return std::nullopt;
  };
  const auto cut = [&](int fd) {
    if (!StillVersion(fd, as_read)) return Emptying{EmptyOutcome::Changed, ""};
    if (::ftruncate(fd, 0) != 0) return cannot(std::strerror(errno));
    return Emptying{};
  };
  {
    UniqueDescriptor file;
    if (auto failed = open_for_cutting(file)) return *failed;
    // A write lease is granted only while no other process has the file open, and a process
    // that opens it while the lease holds waits until it is given up: so the file is checked and
    // cut with no writer able to come in between. Cutting through this descriptor does not break
    // the lease.
    const Lease lease = TakeLease(file.get(), F_WRLCK);
    if (lease != Lease::Refused) {
      const Emptying emptying = cut(file.get());
      if (lease == Lease::Taken) ReleaseLease(file.get());
      return emptying;
    }
  }
  // Another process has the file open: a writer, or only readers, who must not stop the emptying.
  // This process's own write descriptor is closed now, since it would refuse the read lease too.
  // Any truncation from here on breaks a lease of this process's own, so the lease is given up
  // first: a writer that opens the file in the microseconds before the cut and writes in them
  // loses those bytes.
  {
    const UniqueDescriptor file = OpenGuarded(file_name, O_RDONLY).file;
    if (!file.valid()) return Emptying{EmptyOutcome::Changed, ""};
    if (CheckForWriters(file.get()) == Lease::Refused) return {EmptyOutcome::HeldForWriting, ""};
  }
  UniqueDescriptor file;
  if (auto failed = open_for_cutting(file)) return *failed;
  return cut(file.get());
}

Outcome AppendToFile(const std::string& file_name, std::string_view bytes) {
  GuardedOpen opened = OpenGuarded(file_name, O_WRONLY | O_CREAT | O_APPEND);
  if (!opened.file.valid()) return Outcome::Failure(std::move(opened.why_not));
  const UniqueDescriptor file = std::move(opened.file);
  // One write call: on an O_APPEND descriptor the kernel places it whole at the end.
  for (;;) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Outcome::Failure(std::strerror(errno));
    if (written != static_cast<ssize_t>(bytes.size()))
      return Outcome::Failure("the write fell short");
    return {};
  }
}

}  // namespace tamarind
