#include "engine/availability_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::PtyDevice;
using testing::ScratchDir;

// Holds a device the way another program would: its own open file description, locked.
class OtherProgramsHold {
 public:
  explicit OtherProgramsHold(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherProgramsHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

bool CanBeLocked(const std::string& path) {
  return OtherProgramsHold(path).locked();
}

TEST(AvailabilityProbe, SetsEachSlotsAvailabilityAndDevice) {
  ScratchDir scratch;
  PtyDevice free_device;
  PtyDevice held_device;
  const std::string missing = (scratch.path() / "unplugged").string();
  testing::WritePortMap({{3, free_device.path()}, {4, held_device.path()}, {5, missing}});
  const OtherProgramsHold other(held_device.path());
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
  for (const PortSlot& slot : slots) EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
}

TEST(AvailabilityProbe, UsesTheFixedSettingsNotTheSlotsAndClosesAgain) {
  ScratchDir scratch;
  PtyDevice device;
  testing::WritePortMap({{7, device.path()}});
  PortSlots ports;
  ports.context.map = PortMap::Read();
  PortSlot& slot = ports.Slot(7);
  slot.settings = "1200,N,7";

  ProbePort(ports.context, slot);

  EXPECT_EQ(slot.availability, Availability::Available);
  EXPECT_EQ(ports.context.device_control, (DeviceControl{38400, Parity::Even, 8, StopBits::One}));
  EXPECT_TRUE(CanBeLocked(device.path())) << "the probe closed the port again";
}

}  // namespace
}  // namespace tamarind
