#include "base/file_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/unique_descriptor.h"

namespace tamarind {
namespace {

bool IsRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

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
// for writing, which is exactly "deny writers". Where leases are not permitted the check is
// skipped.
bool HeldOpenForWritingByOthers(int fd) {
  const Lease lease = TakeLease(fd, F_RDLCK);
  if (lease == Lease::Taken) ReleaseLease(fd);
  return lease == Lease::Refused;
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
  const UniqueDescriptor file(::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return file.valid();
}

FileContents ReadFileDenyingWriters(const std::string& file_name) {
  const auto refused = [](std::string why) { return FileContents{std::nullopt, std::move(why)}; };
  const UniqueDescriptor file(::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return refused(std::strerror(errno));
  if (!IsRegularFile(file.get())) return refused("not a regular file");
  if (HeldOpenForWritingByOthers(file.get())) {
    return refused("held open for writing by another program");
  }
  std::string contents;
  struct stat status {};
  if (::fstat(file.get(), &status) == 0 && status.st_size > 0) {
    contents.reserve(static_cast<std::size_t>(status.st_size));
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return refused(std::strerror(errno));
    if (count == 0) break;
    contents.append(chunk, static_cast<std::size_t>(count));
  }
  return {std::move(contents), ""};
}

WriteOutcome ReplaceFile(const std::string& file_name, std::string_view bytes) {
  // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the window.
  const UniqueDescriptor file(
      ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.valid()) return WriteOutcome::CannotCreate;
  return WriteAll(file.get(), bytes) ? WriteOutcome::Written : WriteOutcome::ShortWrite;
}

Outcome ReplaceFileAtomically(const std::string& file_name, std::string_view bytes) {
  // Named after this process, so two programs in one folder never write the same temporary file.
  const std::string temporary = file_name + ".tmp" + std::to_string(::getpid());
  const auto failed = [&temporary](int error) {
    ::unlink(temporary.c_str());
    return Outcome::Failure(std::strerror(error));
  };
  {
    const UniqueDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return Outcome::Failure(std::strerror(errno));
    if (!WriteAll(file.get(), bytes)) return failed(errno != 0 ? errno : EIO);
    // On disk before the name points at it, so a power cut never leaves the name on an empty file.
    if (::fsync(file.get()) != 0) return failed(errno);
  }
  if (std::rename(temporary.c_str(), file_name.c_str()) != 0) return failed(errno);
  return {};
}

EmptyOutcome EmptyFileUnlessHeldForWriting(const std::string& file_name) {
  {
    const UniqueDescriptor file(
        ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.valid() || !IsRegularFile(file.get())) return EmptyOutcome::CannotOpen;
    // A write lease is granted only while no other process has the file open, and a process
    // that opens it while the lease holds waits until it is given up: so the file is cut with no
    // writer able to come in between. Cutting through this descriptor does not break the lease.
    const Lease lease = TakeLease(file.get(), F_WRLCK);
    if (lease != Lease::Refused) {
      const bool cut = ::ftruncate(file.get(), 0) == 0;
      if (lease == Lease::Taken) ReleaseLease(file.get());
      return cut ? EmptyOutcome::Emptied : EmptyOutcome::CannotOpen;
    }
  }
  // Another process has the file open: a writer, or only readers, who must not stop the emptying.
  // This process's own write descriptor is closed now, since it would refuse the read lease too.
  // Any truncation from here on breaks a lease of this process's own, so the lease is given up
  // first: a writer that opens the file in the microseconds before the cut and writes in them
  // loses those bytes.
  {
    const UniqueDescriptor file(::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return EmptyOutcome::CannotOpen;
    if (HeldOpenForWritingByOthers(file.get())) return EmptyOutcome::HeldForWriting;
  }
  const UniqueDescriptor file(::open(file_name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid() || !IsRegularFile(file.get()) || ::ftruncate(file.get(), 0) != 0) {
    return EmptyOutcome::CannotOpen;
  }
  return EmptyOutcome::Emptied;
}

Outcome AppendToFile(const std::string& file_name, std::string_view bytes) {
  const UniqueDescriptor file(
      ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.valid()) return Outcome::Failure(std::strerror(errno));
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
