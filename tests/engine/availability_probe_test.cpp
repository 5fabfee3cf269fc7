/*
 * Tests the availability probe, which fills each port slot with a device and an Availability taken
 * from a port map written in a scratch directory. Local devices are pseudo-terminals, one of them
 * locked through a separate open file description to stand for another program. Remote ones come
 * from a ser2net test server, a free loopback port and a host that never answers. The tests also
 * check that the probe leaves nothing open: no slot handle, no lock on the device, and no socket
 * or waiting connection.
 */
#include "engine/availability_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"
#include "testing/silent_host.h"

namespace tamarind {
namespace {

using testing::PtyDevice;
using testing::ScratchDir;
using testing::Ser2net;
using testing::SilentHost;

// Holds a device the way another program would: its own open file description, locked.
class OtherProgramsHold {
 public:
  // Opens without becoming the controlling terminal and without blocking, then tries an exclusive
  // lock without waiting; locked_ records whether it succeeded.
  explicit OtherProgramsHold(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  // Closing the descriptor drops the lock.
  ~OtherProgramsHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// True when a fresh exclusive lock succeeds, that is, when no other descriptor holds one. The
// temporary closes again at once.
bool CanBeLocked(const std::string& path) {
  return OtherProgramsHold(path).locked();
}

TEST(AvailabilityProbe, SetsEachSlotsAvailabilityAndDevice) {
  ScratchDir scratch;
  PtyDevice free_device;
  PtyDevice held_device;
  const std::string missing = (scratch.path() / "unplugged").string();
  // Slots are indexed from zero, so COM3's slot is slots[2] and COM5's is slots[4].
  testing::WritePortMap({{3, free_device.path()}, {4, held_device.path()}, {5, missing}});
  const OtherProgramsHold other(held_device.path());
  // The lock must be in place before probing, or COM4 would not read as held by another.
  ASSERT_TRUE(other.locked());

  PortSlots ports;
  ports.context.map = PortMap::Read();
  ProbeAllPorts(ports);
  const auto& slots = ports.slots;

  EXPECT_EQ(slots[2].availability, Availability::Available);
  EXPECT_EQ(slots[2].device, free_device.path());
  EXPECT_EQ(slots[3].availability, Availability::HeldByOther);
  EXPECT_EQ(slots[4].availability, Availability::Absent);
  EXPECT_EQ(slots[4].device, missing);
  for (const int unused : {1, 2, 6, 17, 30}) {
    EXPECT_EQ(slots[static_cast<std::size_t>(unused - 1)].availability, Availability::NoDevice)
        << "COM" << unused;
  }
  // The probe only looks, so no slot keeps a handle.
  for (const PortSlot& slot : slots) EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
}

TEST(AvailabilityProbe, UsesTheFixedSettingsNotTheSlotsAndClosesAgain) {
  ScratchDir scratch;
  PtyDevice device;
  testing::WritePortMap({{7, device.path()}});
  PortSlots ports;
  ports.context.map = PortMap::Read();
  PortSlot& slot = ports.Slot(7);
  // Settings the port would refuse, left on the slot to show that the probe opens with its own
  // fixed settings.
  slot.settings = PortSettings::From("1200,X,7");  // would refuse the port

  ProbePort(ports.context, slot);

  EXPECT_EQ(slot.availability, Availability::Available);
  // A new exclusive lock succeeding shows that the probe's descriptor was closed.
  EXPECT_TRUE(CanBeLocked(device.path())) << "the probe closed the port again";
}

// The sockets this process has open.
int OpenSockets() {
  int count = 0;
  // Counts descriptors whose link target begins with "socket:". A link that cannot be read gives
  // an empty string and is not counted.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) {
      ++count;
    }
  }
  return count;
}

TEST(AvailabilityProbe, SaysWhyEachPortOnAnotherMachineIsUnavailableAndClosesTheRest) {
  ScratchDir scratch;
  PtyDevice devices[2];
  const std::string missing = (scratch.path() / "gone").string();
  // Four accepters: two serve the pty devices, and two point at a path that does not exist, one
  // for port control and one for raw TCP.
  const Ser2net server({{Ser2net::Accepter::PortControl, devices[0].path()},
                        {Ser2net::Accepter::RawTcp, devices[1].path()},
                        {Ser2net::Accepter::PortControl, missing},
                        {Ser2net::Accepter::RawTcp, missing}},
                       scratch.path());
  struct Row {
    int number;
    std::string device;
    Availability availability;
    std::string reason_start;
  };
  // COM5 points at a free loopback port with nothing listening, so the connection is refused.
  const Row rows[] = {
      {1, server.Address(0), Availability::Available, "available"},
      {2, server.Address(1), Availability::Available, "available"},
      {3, server.Address(2), Availability::ServerClosed,
       "the server closed the connection: Device open failure: "},
      {4, server.Address(3), Availability::ServerClosed,
       "the server closed the connection: Device open failure: "},
      {5, "rfc2217://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()),
       Availability::ConnectionRefused, "connection refused"},
  };
  std::map<int, std::string> map;
  for (const Row& row : rows) map[row.number] = row.device;
  testing::WritePortMap(map);
  PortSlots ports;
  ports.context.map = PortMap::Read();
  // Counted after the server is up, so the server's own sockets appear in both counts.
  const int sockets_before = OpenSockets();

  ProbeAllPorts(ports);

  for (const Row& row : rows) {
    const PortSlot& slot = ports.Slot(row.number);
    EXPECT_EQ(slot.device, row.device) << slot.name;
    EXPECT_EQ(slot.availability, row.availability) << slot.name;
    // Only the start of the reason is compared; what follows "Device open failure: " is the
    // server's own text.
    EXPECT_TRUE(Describe(slot.availability, slot.holder).starts_with(row.reason_start))
        << slot.name << ": " << Describe(slot.availability, slot.holder);
    EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
  }
  EXPECT_EQ(OpenSockets(), sockets_before) << "every probe connection is closed again";
}

// Thirty hosts that do not answer: the probe waits for all their connections at once, so it costs
// one connection bound, not thirty. Seen in the system's table of connections: all thirty are
// waiting for an answer together.
TEST(AvailabilityProbe, ConnectsToThirtyHostsThatDoNotAnswerAllAtOnce) {
  ScratchDir scratch;
  const SilentHost silent;
  std::map<int, std::string> map;
  for (int number = 1; number <= kPortCount; ++number) {
    // Even ports use the "socket" form and odd ports "rfc2217", so both address kinds wait on the
    // same silent host.
    map[number] = silent.Address(number % 2 == 0 ? "socket" : "rfc2217");
  }
  testing::WritePortMap(map);
  PortSlots ports;
  ports.context.map = PortMap::Read();

  const int most_waiting = silent.MostWaitingWhile([&] { ProbeAllPorts(ports); });

  // All 30 connections waiting at once shows that the probe starts them together rather than one
  // after another.
  EXPECT_EQ(most_waiting, kPortCount);
  for (const PortSlot& slot : ports.slots) {
    EXPECT_EQ(Describe(slot.availability, slot.holder),
              "host unreachable: no answer within 2000 ms")
        << slot.name;
  }
  // No connection to the silent host remains after the probe.
  EXPECT_EQ(silent.ConnectionsWaiting(), 0) << "every connection was given up";
}

}  // namespace
}  // namespace tamarind
