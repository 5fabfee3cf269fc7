#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devsim/device_behaviour.h"
#include "devsim/pty_pair.h"
#include "devsim/simulator_options.h"

namespace tamarind::devsim {

// The simulated devices and their event loop: one pty per port, read and written only when
// poll says so, answers held back by each port's answer delay. It prints every chunk it
// receives ("COM1 <- AT<0d>") and every answer it sends ("COM1 -> OK<0d><0a>") to the
// transcript, in escape notation. A device that is to be unplugged is reached through a link in
// a folder of the simulator's own, so that it can come back under the same name; its comings and
// goings are in the transcript too ("COM2 !! unplugged for 1000 ms"). Single-threaded; it never
// blocks longer than asked.
class DeviceSimulator {
 public:
  // More answer bytes than this waiting for a port that nobody reads are dropped, not hoarded.
  static constexpr std::size_t kPendingLimit = 1 << 20;
  // How often a device about to be unplugged looks whether its last answer has been read.
  static constexpr std::int32_t kLeavingCheckMs = 5;

  // Throws std::system_error when a pseudo-terminal or the links' folder cannot be made.
  DeviceSimulator(const std::vector<SimulatedPortOptions>& ports, const Clock& clock,
                  std::ostream& transcript);
  // Removes the links and their folder.
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Port number → the device path the program opens: the pseudo-terminal, or for a device that
  // is to be unplugged the link that leads to its current one.
  std::map<int, std::string> DevicePaths() const;

  // Waits at most `longest_wait` (less when an answer falls due sooner) for bytes from the
  // program, then reads and answers them and sends every answer that is due.
  void ServiceOnce(std::chrono::milliseconds longest_wait);

 private:
  struct PendingAnswer {
    Tick due = 0;
    std::string bytes;
  };
  enum class Presence {
    Plugged,  // answering
    Leaving,  // got its last line before the unplug; goes once its answer has been read
    Away,     // unplugged: no pseudo-terminal, no link
  };
  struct Device {
    SimulatedPortOptions options;
    std::string name;            // "COM1"
    std::optional<PtyPair> pty;  // none while away
    std::string link;            // what the map names for a device that is to be unplugged
    std::unique_ptr<DeviceBehaviour> behaviour;
    std::deque<PendingAnswer> pending;
    std::size_t pending_bytes = 0;
    Presence presence = Presence::Plugged;
    std::uint32_t lines_received = 0;
    bool after_cr = false;        // the last byte received was a CR (a CR LF ends one line)
    bool unplugged_once = false;  // a device is unplugged once at most
    Tick back_at = 0;
  };

  int MillisecondsUntilNextDue(Tick now) const;
  void Receive(Device& device, Tick now);
  void SendDue(Device& device, Tick now);
  // Unplugs a leaving device whose last answer is out and read, plugs an away one back in when
  // its time has come.
  void UpdatePresence(Device& device, Tick now);
  // How many of `received`'s bytes the device takes before it is to be unplugged (all of them
  // when it is not); counts the lines.
  std::size_t TakeUntilUnplug(Device& device, std::string_view received);
  void PlugIn(Device& device);

  const Clock& clock_;
  std::ostream& transcript_;
  std::string link_folder_;  // "" when no device is to be unplugged
  std::vector<Device> devices_;
};

}  // namespace tamarind::devsim
