#include "devsim/device_simulator.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/escapes.h"
#include "base/port_numbering.h"

namespace tamarind::devsim {
namespace {

// Signed distance from `now` to `due` on the wrapping tick count; 0 or less means due.
std::int32_t TicksUntil(Tick due, Tick now) {
  return static_cast<std::int32_t>(due - now);
}

// A folder of our own for the links, under $TMPDIR or /tmp.
std::string MakeLinkFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                       "/tamarind-devsim-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + folder);
  }
  return folder;
}

// Points `link` at `target`: made beside it and renamed over it, so that the name never leads
// to nothing on the way.
void PointLink(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0 ||
      std::rename(fresh.c_str(), link.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "link " + link);
  }
}

// True while bytes the device sent wait unread on the program's side.
bool ProgramHasUnread(const PtyPair& pty) {
  // poll hands on what is on its way to the reader first, so a moment's delay cannot hide bytes.
  pollfd unread{pty.slave_fd(), POLLIN, 0};
  return ::poll(&unread, 1, 0) > 0 && (unread.revents & POLLIN) != 0;
}

}  // namespace

DeviceSimulator::DeviceSimulator(const std::vector<SimulatedPortOptions>& ports, const Clock& clock,
                                 std::ostream& transcript)
    : clock_(clock), transcript_(transcript) {
  const bool any_unplugged = std::any_of(ports.begin(), ports.end(), [](const auto& options) {
    return options.unplug.after_lines > 0;
  });
  if (any_unplugged) link_folder_ = MakeLinkFolder();
  devices_.reserve(ports.size());
  for (const SimulatedPortOptions& options : ports) {
    Device device;
    device.options = options;
    device.name = PortName(options.number);
    device.behaviour = MakeBehaviour(options.kind);
    if (options.unplug.after_lines > 0) device.link = link_folder_ + "/" + device.name;
    devices_.push_back(std::move(device));
    PlugIn(devices_.back());
  }
}

DeviceSimulator::~DeviceSimulator() {
  if (link_folder_.empty()) return;
  for (const Device& device : devices_) {
    if (!device.link.empty()) ::unlink(device.link.c_str());
  }
  ::rmdir(link_folder_.c_str());
}

std::map<int, std::string> DeviceSimulator::DevicePaths() const {
  std::map<int, std::string> paths;
  for (const Device& device : devices_) {
    paths[device.options.number] = device.link.empty() ? device.pty->path() : device.link;
  }
  return paths;
}

void DeviceSimulator::PlugIn(Device& device) {
  device.pty.emplace();
  if (!device.link.empty()) PointLink(device.link, device.pty->path());
}

void DeviceSimulator::ServiceOnce(std::chrono::milliseconds longest_wait) {
  std::vector<pollfd> ready;
  ready.reserve(devices_.size());
  const Tick before = clock_.TickCount();
  for (const Device& device : devices_) {
    const bool has_due =
        !device.pending.empty() && TicksUntil(device.pending.front().due, before) <= 0;
    // poll passes over a device that is away.
    ready.push_back(pollfd{device.pty ? device.pty->master_fd() : -1,
                           static_cast<short>(POLLIN | (has_due ? POLLOUT : 0)), 0});
  }
  const int wait = static_cast<int>(
      std::clamp<std::int64_t>(longest_wait.count(), 0, MillisecondsUntilNextDue(before)));
  // EINTR (a stop signal) simply ends the wait early; the caller decides what comes next.
  ::poll(ready.data(), ready.size(), wait);

  const Tick now = clock_.TickCount();
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    Device& device = devices_[i];
    if (device.pty && (ready[i].revents & POLLIN)) Receive(device, now);
    if (device.pty) SendDue(device, now);
    UpdatePresence(device, now);
  }
}

void DeviceSimulator::UpdatePresence(Device& device, Tick now) {
  if (device.presence == Presence::Leaving && device.pending.empty() &&
      !ProgramHasUnread(*device.pty)) {
    device.presence = Presence::Away;
    device.unplugged_once = true;
    device.pty.reset();
    ::unlink(device.link.c_str());
    const std::optional<std::uint32_t> back = device.options.unplug.back_after_ms;
    if (back) device.back_at = now + *back;
    transcript_ << device.name << " !! unplugged "
                << (back ? "for " + std::to_string(*back) + " ms" : std::string("for good")) << '\n'
                << std::flush;
  }
  if (device.presence == Presence::Away && device.options.unplug.back_after_ms &&
      TicksUntil(device.back_at, now) <= 0) {
    // Back as a device that has just been switched on: nothing of before is kept.
    PlugIn(device);
    device.behaviour = MakeBehaviour(device.options.kind);
    device.after_cr = false;
    device.presence = Presence::Plugged;
    transcript_ << device.name << " !! plugged back in on " << device.pty->path() << '\n'
                << std::flush;
  }
}

std::size_t DeviceSimulator::TakeUntilUnplug(Device& device, std::string_view received) {
  if (device.presence == Presence::Leaving) return 0;
  const std::uint32_t last_line = device.options.unplug.after_lines;
  if (last_line == 0 || device.unplugged_once) return received.size();
  for (std::size_t i = 0; i < received.size(); ++i) {
    const char byte = received[i];
    const bool line_end = byte == '\r' || (byte == '\n' && !device.after_cr);
    device.after_cr = byte == '\r';
    if (line_end && ++device.lines_received == last_line) {
      device.presence = Presence::Leaving;
      return i + 1;
    }
  }
  return received.size();
}

int DeviceSimulator::MillisecondsUntilNextDue(Tick now) const {
  // An answer already due waits for POLLOUT, not for the clock: counting it here would turn a
  // full pty into a busy loop.
  std::int32_t soonest = INT32_MAX;
  for (const Device& device : devices_) {
    if (device.presence == Presence::Leaving) soonest = std::min(soonest, kLeavingCheckMs);
    if (device.presence == Presence::Away && device.options.unplug.back_after_ms) {
      soonest = std::min(soonest, std::max<std::int32_t>(0, TicksUntil(device.back_at, now)));
    }
    for (const PendingAnswer& answer : device.pending) {
      const std::int32_t until = TicksUntil(answer.due, now);
      if (until > 0) {
        soonest = std::min(soonest, until);
        break;
      }
    }
  }
  return soonest;
}

void DeviceSimulator::Receive(Device& device, Tick now) {
  const std::string received = device.pty->Drain();
  if (received.empty()) return;
  transcript_ << device.name << " <- " << EncodeEscapes(received) << '\n' << std::flush;
  const std::size_t taken = TakeUntilUnplug(device, received);
  if (taken < received.size()) {
    transcript_ << device.name << " !! " << received.size() - taken
                << " bytes not answered: being unplugged\n"
                << std::flush;
  }
  std::string answer = device.behaviour->Answer(std::string_view(received).substr(0, taken));
  if (answer.empty()) return;
  if (device.pending_bytes + answer.size() > kPendingLimit) {
    transcript_ << device.name << " !! answer of " << answer.size()
                << " bytes dropped: nobody reads this port\n"
                << std::flush;
    return;
  }
  device.pending_bytes += answer.size();
  device.pending.push_back(PendingAnswer{now + device.options.answer_delay_ms, std::move(answer)});
}

void DeviceSimulator::SendDue(Device& device, Tick now) {
  while (!device.pending.empty() && TicksUntil(device.pending.front().due, now) <= 0) {
    PendingAnswer& answer = device.pending.front();
    const std::size_t written = device.pty->WriteSome(answer.bytes);
    if (written > 0) {
      transcript_ << device.name << " -> " << EncodeEscapes(answer.bytes.substr(0, written)) << '\n'
                  << std::flush;
    }
    device.pending_bytes -= written;
    if (written < answer.bytes.size()) {
      answer.bytes.erase(0, written);
      return;  // the pty is full; poll says when it takes more
    }
    device.pending.pop_front();
  }
}

}  // namespace tamarind::devsim
