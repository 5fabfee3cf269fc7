#include "ports/port_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ports/linux/termios_translation.h"
#include "ports/write_wait.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::PtyDevice;
using testing::ScratchDir;

// The bytes a terminal would most like to swallow: NUL, CR, LF, XON, XOFF and 0xFF.
const std::string kAwkwardBytes(
    "A\x00\x0d\x0a\x11\x13\xff"
    "Z",
    8);

// Every port named, so nothing falls through to /dev/ttyS*: COM3 is a fresh pty, COM5 a path
// that does not exist, COM6 a plain file, every other port has no device.
class OpenPty : public ::testing::Test {
 protected:
  OpenPty() {
    testing::WriteFile("plain.txt", "unchanged");
    testing::WritePortMap({{3, device_.path()},
                           {5, (scratch_.path() / "no-such-device").string()},
                           {6, (scratch_.path() / "plain.txt").string()}});
    context_.map = PortMap::Read();
  }

  // The line settings the device side sees now.
  termios2 DeviceSettings() const {
    termios2 settings{};
    EXPECT_EQ(::ioctl(device_.slave_fd(), TCGETS2, &settings), 0);
    return settings;
  }

  // The pty hands written bytes on a moment later, and holds at most 4095 of them for the reader
  // at a time, the rest queued behind: once 4095 are waiting, everything the device wrote is in.
  void WaitUntilLineDisciplineIsFull() const {
    const auto deadline = steady_clock::now() + milliseconds(2000);
    int waiting = 0;
    while (::ioctl(device_.slave_fd(), FIONREAD, &waiting) == 0 && waiting < 4095 &&
           steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }

  ScratchDir scratch_;
  PtyDevice device_;
  PortContext context_;
};

TEST_F(OpenPty, ExactBytesGoOutUnchanged) {
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  WritePort(port, kAwkwardBytes);
  EXPECT_EQ(device_.Read(kAwkwardBytes.size()), kAwkwardBytes);
  ClosePort(port);
}

TEST_F(OpenPty, ExactBytesComeInUnchanged) {
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  device_.Write(kAwkwardBytes);
  device_.WaitUntilReadable();
  std::string answer = "stale";
  EXPECT_EQ(ReadPort(port, answer).count, kAwkwardBytes.size());
  EXPECT_EQ(answer, kAwkwardBytes);
  EXPECT_EQ(ReadPort(port, answer).count, 0u) << "nothing more waiting";
  EXPECT_EQ(answer, "");
  ClosePort(port);
}

TEST_F(OpenPty, ALargeAnswerIsReadWhole) {
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  std::string large;
  for (int i = 0; i < 10000; ++i) large += static_cast<char>(i % 256);
  device_.Write(large);
  WaitUntilLineDisciplineIsFull();
  std::string answer;
  EXPECT_EQ(ReadPort(port, answer).count, large.size());
  EXPECT_TRUE(answer == large) << "the bytes differ";
  ClosePort(port);
}

TEST_F(OpenPty, ASecondOpenOfAnOpenPortGivesNoPort) {
  const PortHandle first = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(first.IsNoPort());
  const OpenOutcome second = OpenPort(context_, "COM3,38400,E,8");
  EXPECT_TRUE(second.handle.IsNoPort());
  EXPECT_EQ(second.availability, Availability::HeldByOther);

  EXPECT_EQ(ClosePort(first), kNoPort);
  const PortHandle again = OpenPort(context_, "COM3,38400,E,8").handle;
  EXPECT_FALSE(again.IsNoPort()) << "closing released the port";
  ClosePort(again);
}

// Exclusive mode outlives the close on a pty: left set, every later open by an ordinary user
// fails with EBUSY.
TEST_F(OpenPty, ExclusiveWhileOpenAndClearedByTheClose) {
  const auto exclusive = [this] {
    int set = -1;
    EXPECT_EQ(::ioctl(device_.slave_fd(), TIOCGEXCL, &set), 0);
    return set;
  };
  const PortHandle port = OpenPort(context_, "COM3,38400,E,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  EXPECT_EQ(exclusive(), 1);
  ClosePort(port);
  EXPECT_EQ(exclusive(), 0);
}

TEST_F(OpenPty, PortsThatCannotBeOpenedSayWhy) {
  struct Row {
    const char* specification;
    Availability why;
  };
  for (const Row& row :
       {Row{"COM4,38400,E,8", Availability::NoDevice}, Row{"COM5,38400,E,8", Availability::Absent},
        Row{"COM6,38400,E,8", Availability::NotATerminal},
        Row{"COM31,38400,E,8", Availability::NoDevice}}) {
    const OpenOutcome opened = OpenPort(context_, row.specification);
    EXPECT_TRUE(opened.handle.IsNoPort()) << row.specification;
    EXPECT_EQ(opened.availability, row.why) << row.specification;
  }
  EXPECT_EQ(testing::ReadFile("plain.txt"), "unchanged");
}

// What a user who may not open a device is told: the group to join when its members may read and
// write it and joining would help, else no advice. The device is owned by `owner` (root, or the
// user itself) and the open is made as nobody, as root passes every mode.
struct RefusedDeviceCase {
  const char* name;
  bool owned_by_root;  // else by the user who opens it
  gid_t group;
  mode_t mode;
  const char* reason;
};

class RefusedDevice : public OpenPty, public ::testing::WithParamInterface<RefusedDeviceCase> {};

TEST_P(RefusedDevice, SaysWhyAndWhichGroupToJoin) {
  const RefusedDeviceCase& row = GetParam();
  constexpr uid_t kNobody = 65534;
  if (row.owned_by_root && ::geteuid() != 0) GTEST_SKIP() << "giving the device to root needs root";
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(device_.path().c_str(), row.owned_by_root ? 0 : kNobody, row.group), 0);
  }
  ASSERT_EQ(::chmod(device_.path().c_str(), row.mode), 0);

  const testing::ChildOutcome opened = testing::RunInChild(
      [this] {
        const OpenOutcome outcome = OpenPort(context_, "COM3,38400,E,8");
        ClosePort(outcome.handle);
        return Describe(outcome.availability, outcome.holder);
      },
      testing::RunAs::Nobody);
  ASSERT_TRUE(opened.ExitedNormally()) << opened.Describe();
  EXPECT_EQ(opened.said, row.reason);
}

constexpr gid_t kDialout = 20;
constexpr gid_t kTty = 5;

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDevice,
    ::testing::Values(
        RefusedDeviceCase{"group_may_read_and_write", true, kDialout, 0660,
                          "permission denied — add the user to the group dialout (then log in "
                          "again)"},
        RefusedDeviceCase{"group_may_only_read", true, kDialout, 0640, "permission denied"},
        RefusedDeviceCase{"only_the_owner_may", true, 0, 0600, "permission denied"},
        RefusedDeviceCase{"the_user_owns_it_but_may_not", false, kTty, 0060, "permission denied"}),
    [](const ::testing::TestParamInfo<RefusedDeviceCase>& info) { return info.param.name; });

TEST_F(OpenPty, NoPortIsAcceptedAndNothingIsDone) {
  std::string buffer = "untouched";
  const PortRead read = ReadPort(kNoPort, buffer);
  EXPECT_EQ(read.count, 0u);
  EXPECT_FALSE(read.loss);
  EXPECT_EQ(buffer, "untouched");
  EXPECT_FALSE(WritePort(kNoPort, "ATZ\r"));
  EXPECT_EQ(ClosePort(kNoPort), kNoPort);
  EXPECT_EQ(device_.Drain(), "");
}

TEST_F(OpenPty, SettingsReachTheDevice) {
  const PortHandle port = OpenPort(context_, "COM3,9600,M,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  const termios2 settings = DeviceSettings();
  EXPECT_EQ(serial_backend::BaudRateOf(settings), 9600u);
  EXPECT_EQ(settings.c_cflag & (PARODD | CMSPAR), PARODD | CMSPAR) << "mark parity";
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
  ClosePort(port);
}

TEST_F(OpenPty, ARateWithoutASpeedConstantIsSetExactly) {
  const PortHandle port = OpenPort(context_, "COM3,250000,N,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  EXPECT_EQ(serial_backend::BaudRateOf(DeviceSettings()), 250000u);
  ClosePort(port);
}

TEST_F(OpenPty, SettingsNotUnderstoodLeaveThePortClosedAndBorrowNothingFromAnEarlierOpen) {
  for (const char* settings : {"9600,X,8", "19200,N", "abc,S,7"}) {
    ClosePort(OpenPort(context_, "COM3,38400,O,8").handle);
    const OpenOutcome opened = OpenPort(context_, std::string("COM3,") + settings);
    EXPECT_TRUE(opened.handle.IsNoPort()) << settings;
    EXPECT_EQ(opened.availability, Availability::BadSettings) << settings;
    const termios2 left = DeviceSettings();
    EXPECT_EQ(serial_backend::BaudRateOf(left), 38400u) << settings;
    EXPECT_EQ(left.c_cflag & (PARODD | CMSPAR), static_cast<tcflag_t>(PARODD)) << settings;
  }
}

TEST_F(OpenPty, ADeviceThatNeverReadsDoesNotHoldTheWriterBeyondItsBound) {
  // A high rate keeps the bound short; far more bytes than a pty buffers.
  const PortHandle port = OpenPort(context_, "COM3,10000000,N,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  const std::string line(256 * 1024, 'x');
  const milliseconds bound = WriteWaitLimit(line.size(), 10000000, 10);

  const auto start = steady_clock::now();
  WritePort(port, line);
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);

  EXPECT_LT(took, bound + milliseconds(1000)) << "bound " << bound.count() << " ms";
  EXPECT_LT(device_.Drain().size(), line.size()) << "the rest was given up";
  ClosePort(port);
}

// Ports that take no more bytes: the master side is never read, and the pty's buffer is filled
// through the pair's own slave side until it refuses more.
class StuckPorts : public ::testing::Test {
 protected:
  static constexpr int kPorts = 5;

  StuckPorts() {
    std::map<int, std::string> paths;
    for (int number = 1; number <= kPorts; ++number) paths[number] = devices_[number - 1].path();
    testing::WritePortMap(paths);
    context_.map = PortMap::Read();
  }
  ~StuckPorts() override {
    for (const PortHandle port : ports_) ClosePort(port);
  }

  PtyDevice& Device(int number) { return devices_[number - 1]; }
  PortHandle Open(int number) {
    const PortHandle port =
        OpenPort(context_, "COM" + std::to_string(number) + ",38400,E,8").handle;
    EXPECT_FALSE(port.IsNoPort());
    ports_.push_back(port);
    return port;
  }
  // Fills the pty, before the port is opened, until it refuses more; returns what went in.
  std::string Fill(int number) {
    const int writer =
        ::open(Device(number).path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    std::string filled;
    const std::string chunk(1024, 'f');
    for (;;) {
      const ssize_t written = ::write(writer, chunk.data(), chunk.size());
      if (written <= 0) break;
      filled.append(chunk, 0, static_cast<std::size_t>(written));
    }
    ::close(writer);
    return filled;
  }
  // The bound of a 4096-byte line at 38400 baud, 8 data bits, even parity, one stop bit.
  static milliseconds LineBound() { return WriteWaitLimit(4096, 38400, 11); }

  ScratchDir scratch_;
  PtyDevice devices_[kPorts];
  PortContext context_;
  std::vector<PortHandle> ports_;
};

TEST_F(StuckPorts, ThreeStuckPortsCostOneBoundNotThree) {
  std::vector<PortWrite> writes;
  const std::string line(4096, 'x');
  for (int number = 1; number <= 3; ++number) {
    Fill(number);
    writes.push_back({Open(number), line});
  }

  const auto start = steady_clock::now();
  WritePorts(writes);
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);

  // Each waits for the bound of what it had left when it stalled: a little less than a line's.
  EXPECT_GT(took, LineBound() / 2) << "the ports were waited for";
  EXPECT_LT(took, 2 * LineBound()) << "bound " << LineBound().count() << " ms";
}

// A device that starts reading `after` the write began and then reads whatever arrives, as long
// as the test runs; what it read is kept.
class LateReader {
 public:
  LateReader(PtyDevice& device, milliseconds after)
      : thread_([this, &device, after] {
          std::this_thread::sleep_for(after);
          while (!stop_) {
            received_ += device.Read(1, milliseconds(20));
          }
          received_ += device.Drain();
        }) {}
  std::string Stop() {
    stop_ = true;
    thread_.join();
    return received_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::string received_;
  std::thread thread_;
};

TEST_F(StuckPorts, EveryPortGetsItsOwnBytesInOrderWhileOthersAreStuck) {
  struct Row {
    const char* name;
    bool filled_first;   // the pty refuses bytes when the write starts
    int reads_after_ms;  // the device starts reading then; -1: it never reads during the write
    std::string line;
  };
  const Row rows[] = {
      {"a reading port takes awkward bytes at once", false, 0, kAwkwardBytes + "\r\n"},
      {"a full port whose device starts reading later gets the whole line", true, 300,
       std::string(4096, 'a') + "<end>"},
      {"a port that never reads gets a beginning of its line at most", true, -1,
       std::string(4096, 's')},
      {"a line far larger than a pty buffers, read as it comes", false, 0,
       std::string(64 * 1024, 'b')},
      {"an empty line writes nothing", false, 0, ""},
  };
  std::vector<PortWrite> writes;
  std::vector<std::string> filled;
  std::vector<std::unique_ptr<LateReader>> readers;
  for (int number = 1; number <= kPorts; ++number) {
    const Row& row = rows[number - 1];
    filled.push_back(row.filled_first ? Fill(number) : "");
    writes.push_back({Open(number), row.line});
  }
  for (int number = 1; number <= kPorts; ++number) {
    const Row& row = rows[number - 1];
    readers.push_back(
        row.reads_after_ms < 0
            ? nullptr
            : std::make_unique<LateReader>(Device(number), milliseconds(row.reads_after_ms)));
  }

  const auto start = steady_clock::now();
  const std::vector<PortLoss> lost = WritePorts(writes);
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_TRUE(lost.empty()) << "a stuck or slow port is not a lost one";

  for (int number = 1; number <= kPorts; ++number) {
    const Row& row = rows[number - 1];
    const std::size_t index = static_cast<std::size_t>(number - 1);
    if (row.reads_after_ms < 0) {
      const std::string got = Device(number).Drain();
      ASSERT_TRUE(got.starts_with(filled[index])) << row.name;
      const std::string sent = got.substr(filled[index].size());
      EXPECT_LT(sent.size(), row.line.size()) << row.name;
      EXPECT_TRUE(row.line.starts_with(sent)) << row.name;
      continue;
    }
    // What a reading device gets once the writer is done: everything, in order.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(readers[index]->Stop(), filled[index] + row.line) << row.name;
  }
  EXPECT_LT(took, 2 * LineBound()) << "the stuck port's bound, not the sum";
}

// Not run by default (it takes about half a minute): how long each WritePort of a 4096-byte line
// takes, step after step, when the device never reads. Run with
//   test_ports --gtest_also_run_disabled_tests --gtest_filter='*LongLinesNobodyReads*'
TEST_F(OpenPty, DISABLED_LongLinesNobodyReads) {
  for (const char* specification : {"COM3,38400,N,8", "COM3,9600,N,8"}) {
    const PortHandle port = OpenPort(context_, specification).handle;
    ASSERT_FALSE(port.IsNoPort());
    const termios2 settings = DeviceSettings();
    const milliseconds bound = WriteWaitLimit(4096, serial_backend::BaudRateOf(settings),
                                              serial_backend::BitsPerCharacter(settings));
    for (int line = 1; line <= 6; ++line) {
      const auto start = steady_clock::now();
      WritePort(port, std::string(4096, 'x'));
      const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
      std::printf("%s line %d: %lld ms (bound %lld ms)\n", specification, line,
                  static_cast<long long>(took.count()), static_cast<long long>(bound.count()));
      EXPECT_LT(took, bound + milliseconds(500));
    }
    ClosePort(port);
    device_.Drain();
  }
}

}  // namespace
}  // namespace tamarind
