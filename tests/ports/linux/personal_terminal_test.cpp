// A port map that points a port at a person's terminal: the backend refuses it, with the reason,
// before anything is opened; a pseudo-terminal that no session has taken stays a port.
#include "ports/linux/personal_terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ports/serial_backend.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind::serial_backend {
namespace {

using tamarind::testing::HoldingProcess;
using tamarind::testing::PtyDevice;
using tamarind::testing::RunInChild;
using tamarind::testing::ScratchDir;

// A shell in a terminal window, as far as the kernel can tell: a session of its own whose
// controlling terminal is `terminal`.
HoldingProcess LoginSession(const PtyDevice& terminal, const char* name) {
  return HoldingProcess([&terminal, name] {
    return ::setsid() > 0 && ::ioctl(terminal.slave_fd(), TIOCSCTTY, 0) == 0 &&
           testing::NameThisProcess(name);
  });
}

struct TerminalRow {
  const char* device;
  const char* reason;
};

TEST(PersonalTerminal, TheUsersOwnTerminalsAreRefusedWithTheirReason) {
  ScratchDir scratch;
  std::filesystem::create_symlink("/dev/tty1", "console-by-link");
  for (const TerminalRow& row :
       {TerminalRow{"/dev/tty", "the terminal of whoever runs the program"},
        TerminalRow{"/dev/tty0", "a virtual console"},
        TerminalRow{"/dev/tty1", "a virtual console"},
        TerminalRow{"console-by-link", "a virtual console"}}) {
    SCOPED_TRACE(row.device);
    struct stat node {};
    ASSERT_EQ(::stat(row.device, &node), 0) << "the machine has no " << row.device;
    EXPECT_EQ(CheckForPersonalTerminal(row.device).refusal, row.reason);
    const OpenOutcome outcome = OpenDevice(row.device);
    EXPECT_EQ(outcome.availability, Availability::PersonalTerminal);
    EXPECT_EQ(Describe(outcome.availability, outcome.holder), row.reason);
  }
}

TEST(PersonalTerminal, APseudoTerminalIsRefusedWhileASessionHasItAsItsTerminal) {
  PtyDevice terminal;
  {
    const OpenOutcome free = OpenDevice(terminal.path());
    EXPECT_EQ(free.availability, Availability::Available) << free.holder;
    if (IsAvailable(free.availability)) CloseDevice(free.handle);
  }
  {
    const HoldingProcess session = LoginSession(terminal, "bash");
    const OpenOutcome taken = OpenDevice(terminal.path());
    EXPECT_EQ(taken.availability, Availability::PersonalTerminal);
    EXPECT_EQ(taken.holder,
              "the terminal of a login session (bash, pid " + std::to_string(session.pid()) + ")");
    if (IsAvailable(taken.availability)) CloseDevice(taken.handle);
  }
  // The session has ended: the pseudo-terminal is nobody's terminal any more.
  const OpenOutcome again = OpenDevice(terminal.path());
  EXPECT_EQ(again.availability, Availability::Available) << again.holder;
  if (IsAvailable(again.availability)) CloseDevice(again.handle);
}

TEST(PersonalTerminal, TheTerminalTheProgramRunsInIsRefused) {
  PtyDevice terminal;
  const auto outcome = RunInChild([&terminal] {
    if (::setsid() < 0 || ::ioctl(terminal.slave_fd(), TIOCSCTTY, 0) != 0) {
      return std::string("could not take the terminal");
    }
    const OpenOutcome own = OpenDevice(terminal.path());
    if (IsAvailable(own.availability)) CloseDevice(own.handle);
    return Describe(own.availability, own.holder);
  });
  ASSERT_TRUE(outcome.ExitedNormally()) << outcome.Describe();
  EXPECT_EQ(outcome.said, "the terminal this program runs in");
}

TEST(PersonalTerminal, OtherCharacterDevicesAreNoPersonsTerminal) {
  // /dev/null: a character device that no session has; the system console is said elsewhere.
  EXPECT_EQ(CheckForPersonalTerminal("/dev/null").refusal, "");
  EXPECT_EQ(CheckForPersonalTerminal("/no/such/device").device_number, 0u);
  EXPECT_EQ(CheckForPersonalTerminal("/dev/console").refusal, "the system console");
}

}  // namespace
}  // namespace tamarind::serial_backend
