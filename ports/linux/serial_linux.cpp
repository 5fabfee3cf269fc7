// The serial backend for Linux: termios2, flock, UUCP lock files, poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "base/unique_descriptor.h"
#include "ports/linux/device_group.h"
#include "ports/linux/device_loss.h"
#include "ports/linux/personal_terminal.h"
#include "ports/linux/port_holder.h"
#include "ports/linux/system_console.h"
#include "ports/linux/termios_translation.h"
#include "ports/linux/uucp_lock.h"
#include "ports/serial_backend.h"
#include "ports/write_wait.h"

namespace tamarind::serial_backend {
namespace {

// The line discipline holds at most this many received bytes for a reader; more may be queued
// behind them and only move up once they are read.
constexpr int kLineDisciplineBytes = 4095;
int DescriptorOf(PortHandle handle) {
  return static_cast<int>(handle.value);
}

// The slave side of a pseudo-terminal (Unix 98 or BSD style), which reads back every line as
// 8 data bits without parity.
bool IsPseudoTerminal(int fd) {
  constexpr unsigned kBsdSlaveMajor = 3;
  constexpr unsigned kUnix98SlaveMajors[] = {136, 143};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned major_number = major(status.st_rdev);
  return major_number == kBsdSlaveMajor ||
         (major_number >= kUnix98SlaveMajors[0] && major_number <= kUnix98SlaveMajors[1]);
}

bool ReadSettings(int fd, termios2& settings) {
  if (::ioctl(fd, TCGETS2, &settings) == 0) return true;
  // A kernel without termios2: the classic call, whose speed is always a constant.
  termios classic{};
  if (::ioctl(fd, TCGETS, &classic) != 0) return false;
  settings = termios2{};
  settings.c_iflag = classic.c_iflag;
  settings.c_oflag = classic.c_oflag;
  settings.c_cflag = classic.c_cflag;
  settings.c_lflag = classic.c_lflag;
  settings.c_line = classic.c_line;
  for (std::size_t i = 0; i < NCCS; ++i) settings.c_cc[i] = classic.c_cc[i];
  return true;
}

void WriteSettings(int fd, const termios2& settings) {
  if (::ioctl(fd, TCSETS2, &settings) == 0 || (errno != EINVAL && errno != ENOTTY)) return;
  // A kernel without termios2 cannot be given a rate that has no constant: the line keeps its
  // speed and takes the rest.
  termios classic{};
  if (::ioctl(fd, TCGETS, &classic) != 0) return;
  const tcflag_t speed_bits = CBAUD | (CBAUD << IBSHIFT);
  const tcflag_t kept_speed = (settings.c_cflag & CBAUD) == BOTHER
                                  ? (classic.c_cflag & speed_bits)
                                  : (settings.c_cflag & speed_bits);
  classic.c_iflag = settings.c_iflag;
  classic.c_oflag = settings.c_oflag;
  classic.c_cflag = (settings.c_cflag & ~speed_bits) | kept_speed;
  classic.c_lflag = settings.c_lflag;
  for (std::size_t i = 0; i < NCCS; ++i) classic.c_cc[i] = settings.c_cc[i];
  ::ioctl(fd, TCSETS, &classic);
}

Availability WhyOpenFailed(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return Availability::Absent;
    case EACCES:
    case EPERM:
    case EROFS:
      return Availability::PermissionDenied;
    case EBUSY:  // another program set TIOCEXCL
    case EWOULDBLOCK:
      return Availability::HeldByOther;
    default:
      return Availability::OpenFailed;
  }
}

// Exclusive mode is cleared before every close: on a pseudo-terminal it outlives the close, and
// every later open by an ordinary user would fail with EBUSY.
void CloseDescriptor(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

// Drops the modem lines, then closes. A pseudo-terminal has none; those calls then fail, which is
// fine.
void DropLinesAndClose(int fd) {
  int line = TIOCM_DTR;
  ::ioctl(fd, TIOCMBIC, &line);
  line = TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &line);
  CloseDescriptor(fd);
}

// The ports this process has open, each with the lock file held for it. The program runs on one
// thread, so one plain map will do. Ports still open when the program ends (its window closed in
// the middle of a job) are closed here as ClosePort would, so that neither a lock file nor
// exclusive mode outlives it; a forked child leaves its parent's ports alone.
class OpenPorts {
 public:
  ~OpenPorts() {
    for (auto& [fd, port] : ports_) {
      if (port.opener == ::getpid()) DropLinesAndClose(fd);
    }
  }

  void Add(int fd, uucp_lock::Lock lock) { ports_[fd] = Port{std::move(lock), ::getpid()}; }
  // The port's lock goes with it, removed as it leaves.
  void Remove(int fd) { ports_.erase(fd); }

  // Whether one of our open ports holds the lock file `name`.
  bool HoldsLock(const std::string& name) const {
    for (const auto& [fd, port] : ports_) {
      if (!name.empty() && port.lock.name() == name) return true;
    }
    return false;
  }

 private:
  struct Port {
    uucp_lock::Lock lock;
    pid_t opener = 0;
  };
  std::map<int, Port> ports_;
};

OpenPorts& PortsOpenHere() {
  static OpenPorts ports;
  return ports;
}

// The outcome for a device that another process has: named where the system shows who.
OpenOutcome HeldBy(pid_t holder, const std::string& device) {
  if (holder == 0) holder = port_holder::FindHolder(device);
  return {kNoPort, Availability::HeldByOther, holder == 0 ? "" : port_holder::Describe(holder)};
}

OpenOutcome OpenFailed(int error, const std::string& device) {
  const Availability why = WhyOpenFailed(error);
  if (why == Availability::HeldByOther) return HeldBy(0, device);
  if (why == Availability::PermissionDenied) {
    return {kNoPort, why, device_group::GroupThatMayOpen(device)};
  }
  return {kNoPort, why, ""};
}

// Why a descriptor that poll found hung up (POLLHUP or POLLERR) is gone: the error its queue
// count now gives, as the system says it, or the hang-up itself when the count still works.
std::string HangUpReason(int fd) {
  int waiting = 0;
  if (::ioctl(fd, TIOCINQ, &waiting) != 0 && MeansDeviceGone(errno)) {
    return LossReason("TIOCINQ", errno);
  }
  return "poll: the line hung up (POLLHUP)";
}

enum class WriteProgress { Done, Stalled, Gone, GaveUp };

struct WriteStep {
  WriteProgress progress = WriteProgress::Done;
  int error = 0;  // the write's errno when it is Gone
};

// Writes what the port takes now, without waiting, and drops it from the front of `rest`.
WriteStep WriteWhatFits(int fd, std::string_view& rest) {
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return {WriteProgress::Stalled};
    // A vanished device gives up at once and is said; any other failure just gives up.
    if (MeansDeviceGone(errno)) return {WriteProgress::Gone, errno};
    return {WriteProgress::GaveUp};
  }
  return {WriteProgress::Done};
}

// When a port that stopped taking bytes with `bytes_left` still to go gives up: their wire time
// at the line's speed, looked up only now, plus a margin.
std::chrono::steady_clock::time_point WriteDeadline(int fd, std::size_t bytes_left) {
  termios2 settings{};
  std::uint32_t rate = 0;
  int bits_per_character = 10;
  if (ReadSettings(fd, settings)) {
    rate = BaudRateOf(settings);
    bits_per_character = BitsPerCharacter(settings);
  }
  return std::chrono::steady_clock::now() + WriteWaitLimit(bytes_left, rate, bits_per_character);
}

// A port's write that the port stopped taking, with what is left and when it gives up.
struct StalledWrite {
  PortHandle port;
  int fd = -1;
  std::string_view rest;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace

OpenOutcome OpenDevice(const std::string& device) {
  if (IsSystemConsole(device)) return {kNoPort, Availability::SystemConsole, ""};
  const TerminalCheck terminal = CheckForPersonalTerminal(device);
  if (!terminal.refusal.empty()) return {kNoPort, Availability::PersonalTerminal, terminal.refusal};

  OpenPorts& open_ports = PortsOpenHere();
  // Another handle of ours: its lock names us, and must stay where it is.
  if (open_ports.HoldsLock(uucp_lock::LockFileName(device))) return HeldBy(::getpid(), device);
  // A failure from here on removes the lock again as `claim` goes.
  uucp_lock::Claim claim = uucp_lock::Take(device);
  if (claim.held_by_other) return HeldBy(claim.holder, device);

  UniqueDescriptor port(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.valid()) return OpenFailed(errno, device);
  if (!OpenedWhatWasChecked(port.get(), terminal)) {
    return {kNoPort, Availability::OpenFailed, "the device changed while it was opened"};
  }
  // Root passes TIOCEXCL, so the lock is what keeps a second open (ours or another
  // program's) out.
  if (::flock(port.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    port.Reset();  // closed before the holder is looked for, or it would be this process
    return OpenFailed(error, device);
  }
  ::ioctl(port.get(), TIOCEXCL);
  // Only a terminal device is a serial port; a file or pipe put in the map is not written to.
  termios2 settings{};
  if (!ReadSettings(port.get(), settings)) {
    const int error = errno;
    CloseDescriptor(port.Release());
    if (error == ENOTTY) return {kNoPort, Availability::NotATerminal, ""};
    return {kNoPort, Availability::OpenFailed, ""};
  }
  const int fd = port.Release();
  open_ports.Add(fd, std::move(claim.lock));
  return {PortHandle{fd}, Availability::Available, ""};
}

std::string ApplyDeviceControl(PortHandle handle, const DeviceControl& record) {
  const int fd = DescriptorOf(handle);
  termios2 current{};
  if (!ReadSettings(fd, current)) return "";
  const termios2 asked = ToTermios(record, current);
  WriteSettings(fd, asked);
  // A UART driver keeps its old rate, and says nothing, when asked for one it cannot do (an
  // emulated 16550 at 230400); read back what the line now has.
  termios2 taken{};
  if (!ReadSettings(fd, taken)) return "";
  return SettingNotTaken(asked, taken, IsPseudoTerminal(fd));
}

void CloseDevice(PortHandle handle) {
  const int fd = DescriptorOf(handle);
  DropLinesAndClose(fd);
  PortsOpenHere().Remove(fd);
}

// The modem lines of a gone device are not touched; clearing exclusive mode fails on a hung-up
// terminal, whose exclusive mode goes with it once the last descriptor is closed.
void ReleaseDevice(PortHandle handle) {
  const int fd = DescriptorOf(handle);
  CloseDescriptor(fd);
  PortsOpenHere().Remove(fd);
}

std::vector<PortLoss> WriteDevices(std::span<const PortWrite> writes) {
  // Every port first takes what it can at once; a step's usual short lines are then all out,
  // and nothing more is looked up or allocated.
  std::vector<PortLoss> lost;
  std::vector<StalledWrite> stalled;
  for (const PortWrite& write : writes) {
    const int fd = DescriptorOf(write.port);
    std::string_view rest = write.bytes;
    const WriteStep step = WriteWhatFits(fd, rest);
    if (step.progress == WriteProgress::Gone) {
      lost.push_back({write.port, LossReason("write", step.error)});
    }
    if (step.progress != WriteProgress::Stalled) continue;
    stalled.push_back({write.port, fd, rest, WriteDeadline(fd, rest.size())});
  }

  // Then all stalled ports are polled together until each is done or has reached its bound.
  std::vector<pollfd> ready;
  while (!stalled.empty()) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(stalled, [now](const StalledWrite& write) { return write.deadline <= now; });
    if (stalled.empty()) break;
    const auto soonest = std::min_element(stalled.begin(), stalled.end(),
                                          [](const StalledWrite& a, const StalledWrite& b) {
                                            return a.deadline < b.deadline;
                                          })
                             ->deadline;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now);
    ready.clear();
    for (const StalledWrite& write : stalled) ready.push_back({write.fd, POLLOUT, 0});
    const int polled = ::poll(ready.data(), ready.size(), static_cast<int>(wait.count()));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    for (std::size_t i = stalled.size(); i-- > 0;) {
      const short events = ready[i].revents;
      if (events == 0) continue;
      StalledWrite& write = stalled[i];
      bool finished = true;
      if ((events & (POLLERR | POLLHUP)) != 0) {
        lost.push_back({write.port, HangUpReason(write.fd)});
      } else if ((events & POLLNVAL) == 0) {
        const WriteStep step = WriteWhatFits(write.fd, write.rest);
        if (step.progress == WriteProgress::Gone) {
          lost.push_back({write.port, LossReason("write", step.error)});
        }
        finished = step.progress != WriteProgress::Stalled;
      }
      if (finished) stalled.erase(stalled.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Reported in the order the ports were given, however their writes ended.
  if (lost.size() > 1) {
    const auto position = [writes](const PortLoss& loss) {
      return std::find_if(writes.begin(), writes.end(),
                          [&loss](const PortWrite& write) { return write.port == loss.port; }) -
             writes.begin();
    };
    std::stable_sort(lost.begin(), lost.end(), [&position](const PortLoss& a, const PortLoss& b) {
      return position(a) < position(b);
    });
  }
  return lost;
}

namespace {

// Reads what waits on the port after poll found bytes there into `buffer`, keeping up to the
// limit's cap and dropping the rest, until the port is quiet or the limit's time is up; a read
// that finds the device gone notes it in `outcome` (unless a hang-up already did) and keeps what
// came before.
void ReadWaiting(PortHandle handle, std::string& buffer, PortRead& outcome,
                 const ReadLimit& limit) {
  const int fd = DescriptorOf(handle);
  char chunk[64 * 1024];
  std::size_t read = 0;  // kept and dropped
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && MeansDeviceGone(errno) && !outcome.loss) {
      outcome.loss = PortLoss{handle, LossReason("read", errno)};
    }
    // Nothing more waiting, or a device gone: what was read so far is the answer.
    if (count <= 0) break;
    limit.Keep(buffer, chunk, static_cast<std::size_t>(count), outcome.dropped);
    read += static_cast<std::size_t>(count);
    // A device that never stops sending is left for the next step once the time is up.
    if (limit.TimeIsUp()) break;
    if (read >= kLineDisciplineBytes) {
      // A pty never hands over more than 4095 bytes at once, and bytes held back behind a full
      // line discipline move up only a moment after it was read: give them that moment. A port
      // that has sent that much is read on until it is quiet for that moment, or the time is up.
      pollfd ready{fd, POLLIN, 0};
      const int wait_ms = std::min(limit.refill_wait_ms, limit.MillisecondsLeft());
      if (::poll(&ready, 1, wait_ms) <= 0 || (ready.revents & POLLIN) == 0) break;
      continue;
    }
    // A short read emptied the queue: anything arriving now belongs to the next step's read.
    break;
  }
}

// The poll set for `handles`. A job reads the same ports at every step, so the set of the last
// call is kept and built again only when the ports differ: a step's reads allocate nothing.
std::vector<pollfd>& ReadinessSet(std::span<const PortHandle> handles) {
  thread_local std::vector<pollfd> set;
  const bool same = std::equal(
      set.begin(), set.end(), handles.begin(), handles.end(),
      [](const pollfd& entry, PortHandle handle) { return entry.fd == DescriptorOf(handle); });
  if (!same) {
    set.clear();
    for (const PortHandle handle : handles) set.push_back({DescriptorOf(handle), POLLIN, 0});
  }
  return set;
}

}  // namespace

void ReadDevices(std::span<const PortHandle> handles, std::span<std::string> buffers,
                 std::span<PortRead> reads, const ReadLimit& limit) {
  // Ask all of them first, without waiting: a read of an empty port and a read of a hung-up one
  // both give 0, and only poll tells them apart. One call for the whole step; only the ports
  // with bytes waiting, or gone, are read.
  std::vector<pollfd>& set = ReadinessSet(handles);
  int ready = 0;
  while ((ready = ::poll(set.data(), set.size(), 0)) < 0 && errno == EINTR) {
  }
  // A poll that failed outright tells nothing: every port is taken as quiet this step.
  if (ready < 0) {
    for (pollfd& entry : set) entry.revents = 0;
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    buffers[i].clear();
    reads[i] = {};
    const short events = set[i].revents;
    if ((events & (POLLERR | POLLHUP)) != 0) {
      reads[i].loss = PortLoss{handles[i], HangUpReason(set[i].fd)};
    }
    if ((events & POLLIN) != 0) ReadWaiting(handles[i], buffers[i], reads[i], limit);
    reads[i].count = buffers[i].size();
  }
}

}  // namespace tamarind::serial_backend
