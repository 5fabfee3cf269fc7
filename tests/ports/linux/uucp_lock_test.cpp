// The lock files of other serial programs, on real pseudo-terminals: honoured while their process
// runs, taken over when it is gone, and held by us while a port is open. The locks go into a
// scratch folder, never the system's.
#include "ports/linux/uucp_lock.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/availability_probe.h"
#include "ports/port_channel.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::PtyDevice;
using testing::ScratchDir;

// The text lock layout: the pid right-justified in ten columns and a newline, so 812 becomes seven
// blanks, "812" and "\n".
std::string Formatted(pid_t pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// The binary lock layout: the bytes of an int in host order, sizeof(int) of them.
std::string Binary(pid_t pid) {
  const int value = pid;
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Another program, running until the test ends: named `name`, and with `device` open (no lock,
// no flock) when one is given, as socat or a modem emulator keeps its own end.
testing::HoldingProcess OtherProgram(const char* name, const std::string& device = "") {
  // Succeeds only if the name was set and, when a device is given, it opened; the descriptor is
  // never closed, so the device stays open.
  return testing::HoldingProcess([&] {
    return testing::NameThisProcess(name) &&
           (device.empty() || ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0);
  });
}

// The id of a process that has ended and been reaped.
pid_t PidOfAnEndedProcess() {
  // The child exits at once and waitpid reaps it, so no running process has this pid unless the
  // system hands it out again.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// COM3 is a fresh pty; the lock folder is a scratch folder.
class UucpLockTest : public ::testing::Test {
 protected:
  // The lock folder is made and selected before the port map is written and read, so every open in
  // these tests locks there; the folder in force before is kept for the destructor.
  UucpLockTest() {
    std::filesystem::create_directory(lock_folder_);
    previous_folder_ = uucp_lock::UseLockFolder(lock_folder_.string());
    testing::WritePortMap({{3, device_.path()}});
    context_.map = PortMap::Read();
  }
  // Puts back the folder that was in force before, so later tests do not lock in this fixture's
  // scratch folder.
  ~UucpLockTest() override { uucp_lock::UseLockFolder(previous_folder_); }

  // "LCK..5" for /dev/pts/5.
  std::string LockName() const {
    return "LCK.." + std::filesystem::path(device_.path()).filename().string();
  }
  std::string LockPath() const { return (lock_folder_ / LockName()).string(); }
  void WriteLock(const std::string& contents) const { testing::WriteFile(LockPath(), contents); }

  // Only the names, so a test can compare the exact set of lock files left.
  std::vector<std::string> FilesInLockFolder() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(lock_folder_)) {
      names.push_back(file.path().filename().string());
    }
    return names;
  }

  // Declared before lock_folder_, whose initializer calls scratch_.path(); members are initialised
  // in declaration order.
  ScratchDir scratch_;
  std::filesystem::path lock_folder_ = scratch_.path() / "lock";
  std::string previous_folder_;
  PtyDevice device_;
  PortContext context_;
};

TEST_F(UucpLockTest, ALockOfARunningProgramHoldsThePortAndNamesIt) {
  const testing::HoldingProcess modem_manager = OtherProgram("ModemManager");
  const pid_t pid = modem_manager.pid();
  const std::string held_by = "ModemManager (pid " + std::to_string(pid) + ")";
  struct Row {
    const char* name;
    std::string lock;
  };
  // One running pid written in three layouts; each must be read as that pid and refuse the open.
  for (const Row& row :
       {Row{"ten characters and a newline", Formatted(pid)}, Row{"a binary int", Binary(pid)},
        Row{"blank padded", "  " + std::to_string(pid) + " "}}) {
    WriteLock(row.lock);
    const OpenOutcome opened = OpenPort(context_, "COM3,38400,E,8");
    EXPECT_TRUE(opened.handle.IsNoPort()) << row.name;
    EXPECT_EQ(opened.availability, Availability::HeldByOther) << row.name;
    EXPECT_EQ(opened.holder, held_by) << row.name;
    // A refused open leaves the other program's lock byte for byte.
    EXPECT_EQ(testing::ReadFile(LockPath()), row.lock) << row.name << ": left as it was";
  }

  PortSlot slot;
  slot.name = "COM3";
  ProbePort(context_, slot);
  EXPECT_EQ(slot.availability, Availability::HeldByOther);
  EXPECT_EQ(Describe(slot.availability, slot.holder), "held by " + held_by);
}

// Other programs name a lock after the path below /dev: "LCK..pts_5" for /dev/pts/5.
TEST_F(UucpLockTest, ALockUnderThePathNameIsHonouredButNeverWritten) {
  const std::string path_name =
      "LCK.." + std::filesystem::path(device_.path()).parent_path().filename().string() + "_" +
      std::filesystem::path(device_.path()).filename().string();
  // ASSERT, because the rest of the test writes its lock under this name.
  ASSERT_EQ(uucp_lock::PathLockFileName(device_.path()), path_name);
  const std::string path_lock = (lock_folder_ / path_name).string();

  const testing::HoldingProcess other = OtherProgram("serialtool");
  testing::WriteFile(path_lock, Formatted(other.pid()));
  const OpenOutcome held = OpenPort(context_, "COM3,38400,E,8");
  EXPECT_TRUE(held.handle.IsNoPort());
  EXPECT_EQ(held.availability, Availability::HeldByOther);
  EXPECT_EQ(held.holder, "serialtool (pid " + std::to_string(other.pid()) + ")");

  // A stale one is left where it is; our own lock goes under the base name only.
  testing::WriteFile(path_lock, Formatted(PidOfAnEndedProcess()));
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  EXPECT_FALSE(port.IsNoPort());
  // Our lock goes under the base name, in the text layout, with our pid.
  EXPECT_EQ(testing::ReadFile(LockPath()), Formatted(::getpid()));
  ClosePort(port);
  // After the close only the stale path-name lock is left; ours is gone.
  EXPECT_EQ(FilesInLockFolder(), std::vector<std::string>{path_name});
}

TEST_F(UucpLockTest, AStaleLockIsTakenOverAndGoesWithTheClose) {
  struct Row {
    const char* name;
    std::string lock;
  };
  // An ended pid, text that is no pid, an empty file and pid 0 each mean nobody holds the port.
  for (const Row& row :
       {Row{"its process has ended", Formatted(PidOfAnEndedProcess())},
        Row{"garbage", "not a pid\n"}, Row{"empty", ""}, Row{"pid zero", Formatted(0)}}) {
    WriteLock(row.lock);
    const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
    EXPECT_FALSE(port.IsNoPort()) << row.name;
    // The stale lock is replaced by ours, with our pid.
    EXPECT_EQ(testing::ReadFile(LockPath()), Formatted(::getpid())) << row.name;
    ClosePort(port);
    EXPECT_TRUE(FilesInLockFolder().empty()) << row.name;
  }
}

TEST_F(UucpLockTest, AnOpenPortHoldsOurLockAndASecondOpenIsRefused) {
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  EXPECT_EQ(FilesInLockFolder(), std::vector<std::string>{LockName()});
  EXPECT_EQ(testing::ReadFile(LockPath()), Formatted(::getpid()));

  const OpenOutcome second = OpenPort(context_, "COM3,38400,E,8");
  EXPECT_TRUE(second.handle.IsNoPort());
  EXPECT_EQ(second.availability, Availability::HeldByOther);
  // The holder is this process itself; only the "(pid N)" part is checked, since the name before
  // it depends on how the test program is named.
  EXPECT_NE(second.holder.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
      << second.holder;
  EXPECT_EQ(testing::ReadFile(LockPath()), Formatted(::getpid())) << "the refused open kept it";

  ClosePort(port);
  EXPECT_TRUE(FilesInLockFolder().empty());
}

TEST_F(UucpLockTest, TheProbeLeavesNoLockBehind) {
  PortSlots ports;
  ports.context = context_;
  ProbeAllPorts(ports);
  EXPECT_EQ(ports.Slot(3).availability, Availability::Available);
  EXPECT_TRUE(FilesInLockFolder().empty());
}

TEST_F(UucpLockTest, ALinkIsLockedByTheNameOfItsDevice) {
  // The link's own name differs from the pty's, yet LockFileName resolves it, so the lock is
  // "LCK..N" for the pty it points to.
  const std::filesystem::path link = scratch_.path() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00";
  std::filesystem::create_symlink(device_.path(), link);
  testing::WritePortMap({{4, link.string()}});
  context_.map = PortMap::Read();
  EXPECT_EQ(uucp_lock::LockFileName(link.string()), LockName());

  const testing::HoldingProcess minicom = OtherProgram("minicom");
  WriteLock(Formatted(minicom.pid()));
  const OpenOutcome opened = OpenPort(context_, "COM4,38400,E,8");
  EXPECT_TRUE(opened.handle.IsNoPort());
  EXPECT_EQ(opened.availability, Availability::HeldByOther);
}

TEST_F(UucpLockTest, ADeviceAnotherProgramHasOpenWithoutALockStillOpens) {
  // socat keeps the pty open without a lock file or flock; the open must still succeed.
  const testing::HoldingProcess socat = OtherProgram("socat", device_.path());
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  EXPECT_FALSE(port.IsNoPort());
  ClosePort(port);
}

TEST_F(UucpLockTest, WithoutAWritableLockFolderThePortOpensWithoutALock) {
  // A path under a plain file: no user, not even root, can make a lock there.
  testing::WriteFile("not-a-folder", "");
  // Creating the lock folder fails, because its parent is a plain file.
  uucp_lock::UseLockFolder((scratch_.path() / "not-a-folder" / "lock").string());
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  EXPECT_FALSE(port.IsNoPort());
  ClosePort(port);
}

TEST_F(UucpLockTest, AProgramEndingWithAPortOpenLeavesNeitherItsLockNorExclusiveMode) {
  // opened carries the child's "y" or "n"; go_on holds the child until the parent has checked the
  // lock and exclusive mode.
  int opened[2];
  int go_on[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  // The child opens through the fixture's context, which it has from the fork.
  const pid_t program = ::fork();
  if (program == 0) {
    // Opened and never closed, as when the window is closed in the middle of a job.
    const bool open = !OpenPort(context_, "COM3,38400,E,8").handle.IsNoPort();
    (void)!::write(opened[1], open ? "y" : "n", 1);
    char byte = 0;
    (void)!::read(go_on[0], &byte, 1);
    // The process ends normally without ClosePort, as a program closed in the middle of a job
    // would.
    std::exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(opened[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  // The lock names the child, which is the process keeping the port.
  EXPECT_EQ(testing::ReadFile(LockPath()), Formatted(program));
  int exclusive = 0;
  // TIOCGEXCL reports whether exclusive mode is set on the tty, read here through the test's own
  // end of the pty.
  EXPECT_EQ(::ioctl(device_.slave_fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  (void)!::write(go_on[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Both checks come after waitpid, so the child has fully ended when the lock and exclusive mode
  // are looked at.
  EXPECT_TRUE(FilesInLockFolder().empty());
  EXPECT_EQ(::ioctl(device_.slave_fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  // All four pipe ends, in the parent.
  for (const int fd : {opened[0], opened[1], go_on[0], go_on[1]}) ::close(fd);
}

// Decimal with blanks, tabs or CR LF around it and an int in binary layout are read; anything else
// gives 0, as do negative numbers, trailing words and values beyond an int.
TEST(LockedPid, ReadsWhatProgramsWrite) {
  struct Row {
    const char* name;
    std::string contents;
    pid_t pid;
  };
  for (const Row& row : {
           Row{"ten characters and a newline", "       812\n", 812},
           Row{"no padding", "812", 812},
           Row{"tabs and CR LF", "\t812\r\n", 812},
           Row{"a binary int", Binary(812), 812},
           Row{"four digits are decimal, not binary", "1234", 1234},
           Row{"empty", "", 0},
           Row{"blanks only", "   \n", 0},
           Row{"negative", "-812\n", 0},
           Row{"followed by a name", "812 minicom\n", 0},
           Row{"beyond an int", "99999999999\n", 0},
       }) {
    EXPECT_EQ(uucp_lock::LockedPid(row.contents), row.pid) << row.name;
  }
}

}  // namespace
}  // namespace tamarind
