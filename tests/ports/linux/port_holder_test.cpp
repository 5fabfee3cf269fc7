// Who holds a busy port, as the system shows it: a process is named only when it is certainly the
// one that keeps the port, never a program that merely keeps the other end of a pseudo-terminal
// (and its own end besides, as the device simulator does).
#include "ports/linux/port_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/other_process.h"
#include "testing/pty_device.h"

namespace tamarind {
namespace {

// Another program, named `name`, that has `device` open, locked with flock when `lock`.
testing::HoldingProcess Opener(const char* name, const std::string& device, bool lock = false) {
  return testing::HoldingProcess([&] {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return testing::NameThisProcess(name) && fd >= 0 &&
           (!lock || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
  });
}

TEST(PortHolder, TheProcessHoldingTheLockIsNamedWhoeverElseHasThePortOpen) {
  testing::PtyDevice device;
  const testing::HoldingProcess simulator = Opener("tamarind-devsim", device.path());
  const testing::HoldingProcess minicom = Opener("minicom", device.path(), true);
  EXPECT_EQ(port_holder::FindHolder(device.path()), minicom.pid());
}

TEST(PortHolder, OfTwoProgramsThatHaveThePortOpenWithoutALockNeitherIsNamed) {
  testing::PtyDevice device;
  // The one that set exclusive mode cannot be told from the one that keeps the other end.
  const testing::HoldingProcess simulator = Opener("tamarind-devsim", device.path());
  const testing::HoldingProcess screen = Opener("screen", device.path());
  EXPECT_EQ(port_holder::FindHolder(device.path()), 0);
}

TEST(PortHolder, OneProgramThatHasThePortOpenIsNamedOnlyWhenEveryProcessCanBeSeen) {
  testing::PtyDevice device;
  const testing::HoldingProcess screen = Opener("screen", device.path());
  // An ordinary user cannot see the files of other users' processes, one of which may hold it.
  const pid_t expected = ::geteuid() == 0 ? screen.pid() : 0;
  EXPECT_EQ(port_holder::FindHolder(device.path()), expected);
}

}  // namespace
}  // namespace tamarind
