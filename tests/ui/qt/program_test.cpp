#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/occurrences.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/programs_under_test.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;
using tamarind::testing::FileWriterProcess;
using tamarind::testing::HoldingProcess;
using tamarind::testing::Occurrences;
using tamarind::testing::PollUntil;
using tamarind::testing::ProgramsUnderTest;
using tamarind::testing::ProgramUnderTest;
using tamarind::testing::PtyDevice;
using tamarind::testing::ReadFile;
using tamarind::testing::RunAs;
using tamarind::testing::ScratchDir;
using tamarind::testing::SettingsText;
using tamarind::testing::WriteFile;
using tamarind::testing::WritePortMap;

// A real program, the window program or the runner, started in the working folder with its
// standard output in "stdout.txt" and its standard error in "stderr.txt", on no display at all:
// the window program must choose the offscreen platform by itself. `overrides` ("NAME=value")
// replace the variables of the same name in the test's environment. As RunAs::Nobody it is
// started through scripts/as-ordinary-user: as nobody when the test runs as root.
class Program {
 public:
  explicit Program(const ProgramUnderTest& under_test,
                   const std::vector<std::string>& overrides = {}, RunAs who = RunAs::Self) {
    std::vector<std::string> kept = overrides;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      const std::string name = text.substr(0, text.find('=') + 1);
      if (name == "DISPLAY=" || name == "WAYLAND_DISPLAY=" || name == "QT_QPA_PLATFORM=" ||
          std::ranges::any_of(overrides, [&name](const std::string& override) {
            return override.starts_with(name);
          })) {
        continue;
      }
      kept.push_back(text);
    }
    std::vector<char*> environment;
    for (std::string& text : kept) environment.push_back(text.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Started as from a terminal: SIGHUP at its default, whatever the test inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &hangup);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string program = under_test.path;
    char as_ordinary_user[] = TAMARIND_AS_ORDINARY_USER;
    std::vector<char*> argv = {program.data(), nullptr};
    if (who == RunAs::Nobody) argv.insert(argv.begin(), as_ordinary_user);
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environment.data()) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int number) const { ::kill(pid_, number); }

  // The exit status once the program has ended within `timeout`.
  std::optional<int> WaitForExit(milliseconds timeout) {
    PollUntil(
        [this] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        timeout);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The creation sequence is over once the start-up header (an empty line, then the date) is in.
bool HeaderWritten() {
  const std::string log = ReadFile("RxDataLog.txt");
  return log.starts_with("\r\n") && log.size() > 2 && log.ends_with("\r\n");
}

std::string ThirtyPortLines() {
  std::string text;
  for (int k = 1; k <= 30; ++k) text += "9600,N," + std::to_string(k % 4 + 5) + "\r\n";
  return text;
}

std::string ProgramName(const ::testing::TestParamInfo<ProgramUnderTest>& info) {
  return info.param.name;
}

class StopSignal : public ::testing::TestWithParam<std::tuple<ProgramUnderTest, int>> {};

TEST_P(StopSignal, RunsTheCloseSequenceSavesTheSettingsAndExitsZero) {
  const auto& [under_test, signal_number] = GetParam();
  ScratchDir scratch;
  WritePortMap({});
  WriteFile("Tamarindinf.txt", ThirtyPortLines() + "750\r\n3\r\nline 33\r\nline 34\r\n");
  WriteFile("TxData.txt", "COM3,ATZ<0d>\r\n");

  Program program(under_test);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil(HeaderWritten, milliseconds(20000))) << ReadFile("stderr.txt");
  program.Signal(signal_number);

  const std::optional<int> status = program.WaitForExit(milliseconds(20000));
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << ReadFile("stderr.txt");
  EXPECT_EQ(ReadFile("Tamarindinf.txt"), ThirtyPortLines() + "750\r\n3\r\n");
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,ATZ<0d>\r\n") << "closing leaves the job file alone";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignal,
    ::testing::Combine(::testing::ValuesIn(ProgramsUnderTest()),
                       ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
    [](const ::testing::TestParamInfo<std::tuple<ProgramUnderTest, int>>& info) {
      const int signal_number = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + (signal_number == SIGTERM  ? "_SIGTERM"
                                                          : signal_number == SIGINT ? "_SIGINT"
                                                                                    : "_SIGHUP");
    });

// Only the window program needs a display, and without one it says how it runs instead.
TEST(NoDisplay, TheWindowProgramRunsHeadlessAndSaysSo) {
  ScratchDir scratch;
  WritePortMap({});
  Program program(ProgramsUnderTest().front());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil(HeaderWritten, milliseconds(20000))) << ReadFile("stderr.txt");
  EXPECT_NE(ReadFile("stderr.txt").find("running headless"), std::string::npos)
      << ReadFile("stderr.txt");
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForExit(milliseconds(20000)));
}

class StopSignalUnsaved : public ::testing::TestWithParam<ProgramUnderTest> {};

// Nobody can be asked about a save that fails when a signal stops the program (a service manager
// would have to kill it): it ends without saving, says so, and exits with status 3.
TEST_P(StopSignalUnsaved, ThatCannotSaveEndsTheProgramWithoutSavingAndSaysWhy) {
  ScratchDir scratch;
  WritePortMap({});
  Program program(GetParam());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil(HeaderWritten, milliseconds(20000))) << ReadFile("stderr.txt");
  std::filesystem::create_directory("Tamarindinf.txt");

  program.Signal(SIGINT);
  const std::optional<int> status = program.WaitForExit(milliseconds(1000));
  ASSERT_TRUE(status) << "still running a second after SIGINT: " << ReadFile("stderr.txt");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
  EXPECT_NE(ReadFile("stderr.txt")
                .find("tamarind: ファイル Tamarindinf.txt は開けません.\n"
                      "tamarind: ending without saving the settings"),
            std::string::npos)
      << ReadFile("stderr.txt");
  EXPECT_TRUE(std::filesystem::is_directory("Tamarindinf.txt"));
}

INSTANTIATE_TEST_SUITE_P(Programs, StopSignalUnsaved, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

class HeldPort : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(HeldPort, TheStartSaysWhoHoldsAPortOnStandardError) {
  ScratchDir scratch;
  PtyDevice device;
  WritePortMap({{5, device.path()}});
  // Another program that has the port open and locked, as a second Tamarind would.
  const HoldingProcess modem_manager([&device] {
    const int fd = ::open(device.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return tamarind::testing::NameThisProcess("ModemManager") && fd >= 0 &&
           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });

  Program program(GetParam());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil(HeaderWritten, milliseconds(20000))) << ReadFile("stderr.txt");
  // Said once the start-up sequence has run, which is a moment after the header on a busy machine.
  const std::string said = "tamarind: COM5 (" + device.path() + "): held by ModemManager (pid " +
                           std::to_string(modem_manager.pid()) + ")\n";
  EXPECT_TRUE(PollUntil([&] { return ReadFile("stderr.txt").find(said) != std::string::npos; },
                        milliseconds(20000)))
      << ReadFile("stderr.txt");
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForExit(milliseconds(20000)));
}

// The lines of standard error that speak of a port ("tamarind: COMn (…): …").
std::vector<std::string> PortLinesSaid() {
  std::istringstream said(ReadFile("stderr.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(said, line);) {
    if (std::regex_search(line, std::regex("^tamarind: COM[0-9]+ \\("))) lines.push_back(line);
  }
  return lines;
}

// The program run by an ordinary user, whose ports fail as they fail for users: a device that is
// not there, and one of root's group dialout (mode 0660) when the test can make one, else one of
// the user's own that its owner may not open. Each is said once, with why; an available port and
// the ports without a device are not.
class UnavailablePorts : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(UnavailablePorts, TheStartSaysWhyEachPortWithADeviceCannotBeUsed) {
  ScratchDir scratch;
  PtyDevice refused;
  PtyDevice available;
  const std::string missing = (scratch.path() / "ttyUSB7").string();
  const bool root = ::geteuid() == 0;
  constexpr gid_t kDialout = 20;
  if (root) {
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0) << "nobody works in it";
    ASSERT_EQ(::chown(refused.path().c_str(), 0, kDialout), 0);
    ASSERT_EQ(::chmod(available.path().c_str(), 0666), 0);
  }
  ASSERT_EQ(::chmod(refused.path().c_str(), root ? 0660 : 0060), 0);
  WritePortMap({{1, missing}, {2, refused.path()}, {3, available.path()}});

  Program program(GetParam(), {}, RunAs::Nobody);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil([] { return PortLinesSaid().size() >= 2; }, milliseconds(20000)))
      << ReadFile("stderr.txt");
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(milliseconds(20000)));

  const std::string refused_why =
      root ? "permission denied — add the user to the group dialout (then log in again)"
           : "permission denied";
  EXPECT_EQ(PortLinesSaid(),
            (std::vector<std::string>{"tamarind: COM1 (" + missing + "): no such device",
                                      "tamarind: COM2 (" + refused.path() + "): " + refused_why}))
      << ReadFile("stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Programs, UnavailablePorts, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

// Counts the opens of a file by anyone, as the kernel reports them: how a test sees a poll pass
// that says nothing.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& file_name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, file_name.c_str(), IN_OPEN);
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens seen so far.
  int Count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_ = -1;
  int opens_ = 0;
};

// A job file that its writer keeps open is said once when a poll first finds it held, not at the
// polls after; once the writer lets go, the next poll runs the job and says that the file can be
// opened again.
class HeldJobFile : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(HeldJobFile, IsSaidOnceAHoldAndAgainWhenItsJobRuns) {
  ScratchDir scratch;
  PtyDevice device;
  WritePortMap({{1, device.path()}});
  WriteFile("Tamarindinf.txt", SettingsText("200", "0"));
  WriteFile("TxData.txt", "COM1,held<0d>\r\n");
  std::optional<FileWriterProcess> writer(std::in_place, "TxData.txt");
  OpenCounter opens("TxData.txt");

  Program program(GetParam());
  ASSERT_TRUE(program.Started());
  const std::string held = "tamarind: ファイル TxData.txt は開けません.\n";
  ASSERT_TRUE(
      PollUntil([&] { return Occurrences(ReadFile("stderr.txt"), held) > 0; }, milliseconds(20000)))
      << ReadFile("stderr.txt");
  // One more poll while the file is still held.
  const int opens_by_the_first_poll = opens.Count();
  ASSERT_TRUE(
      PollUntil([&] { return opens.Count() > opens_by_the_first_poll; }, milliseconds(20000)));
  writer.reset();

  EXPECT_EQ(device.Read(5, milliseconds(20000)), "held\r") << ReadFile("stderr.txt");
  ASSERT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, milliseconds(20000)));
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(milliseconds(20000)));
  const std::string said = ReadFile("stderr.txt");
  EXPECT_EQ(Occurrences(said, held), 1u) << said;
  EXPECT_EQ(Occurrences(said, "tamarind: TxData.txt can be opened again: its job runs\n"), 1u)
      << said;
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldJobFile, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

// Closed in the middle of a job, the program leaves its port as it found it: no lock file of its
// own in the system's lock folder and no exclusive mode, which would keep ordinary users out.
TEST_P(HeldPort, AProgramClosedInTheMiddleOfAJobLeavesNothingOnItsPort) {
  ScratchDir scratch;
  PtyDevice device;
  WritePortMap({{1, device.path()}});
  WriteFile("Tamarindinf.txt", SettingsText("10000", "0"));
  WriteFile("TxData.txt", "COM1,first<0d>\r\nCOM1,never sent<0d>\r\n");
  const std::filesystem::path lock =
      "/var/lock/LCK.." + std::filesystem::path(device.path()).filename().string();
  const bool lock_folder_writable = ::access("/var/lock", W_OK) == 0;

  Program program(GetParam());
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(device.Read(6, milliseconds(20000)), "first\r") << ReadFile("stderr.txt");
  if (lock_folder_writable) {
    EXPECT_TRUE(std::filesystem::exists(lock)) << lock;
  }
  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitForExit(milliseconds(20000));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  EXPECT_FALSE(std::filesystem::exists(lock)) << lock;
  int exclusive = -1;
  EXPECT_EQ(::ioctl(device.slave_fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, HeldPort, ::testing::ValuesIn(ProgramsUnderTest()), ProgramName);

// A Japanese locale's own time picture is "13時23分29秒"; records keep the shape a reader of the
// log parses, whatever the locale.
class ReceiveLog : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(ReceiveLog, UnderAJapaneseLocaleRecordsStartWithAParsableTime) {
  ScratchDir scratch;
  PtyDevice device;
  WritePortMap({{1, device.path()}});
  WriteFile("Tamarindinf.txt", SettingsText("200", "0"));
  WriteFile("TxData.txt", "COM1,a<0d>\r\nCOM1,b<0d>\r\n");

  Program program(GetParam(), {"LANG=ja_JP.UTF-8", "LC_ALL=", "LC_TIME="});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, milliseconds(20000)))
      << "the job did not complete; " << ReadFile("stderr.txt");
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(milliseconds(20000)));

  const std::regex time(R"(^[0-9]{1,2}:[0-9]{2}:[0-9]{2}( .+)?$)");
  std::istringstream log(ReadFile("RxDataLog.txt"));
  int records = 0;
  std::string date;
  for (std::string line; std::getline(log, line);) {
    if (line.find(',') == std::string::npos) {  // the header and the job's end
      if (line != "\r") date = line;
      continue;
    }
    ++records;
    const std::string first_field = line.substr(0, line.find(','));
    EXPECT_TRUE(std::regex_match(first_field, time)) << line;
  }
  EXPECT_EQ(records, 2) << ReadFile("RxDataLog.txt");
  EXPECT_NE(date.find("年"), std::string::npos)
      << "the program ran in the Japanese locale: " << date;
}

INSTANTIATE_TEST_SUITE_P(Programs, ReceiveLog, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

}  // namespace
