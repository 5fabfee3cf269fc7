// A device that goes away while its port is open, on real pseudo-terminals: the device's side is
// closed as an unplugged adapter's is, its link removed as udev removes a by-id link, and a new
// pseudo-terminal put behind the same link when it comes back.
#include "ports/linux/device_loss.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ports/linux/uucp_lock.h"
#include "ports/port_channel.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::PtyDevice;
using testing::ScratchDir;

TEST(DeviceLossTable, OnlyTheErrorsOfAGoneDeviceMeanGone) {
  struct Row {
    const char* name;
    int error;
    bool gone;
  };
  for (const Row& row :
       {Row{"EIO: hung up, other side closed, adapter pulled", EIO, true},
        Row{"ENXIO: no device behind the node", ENXIO, true},
        Row{"ENODEV: the driver let go", ENODEV, true},
        Row{"EAGAIN: a full or empty queue", EAGAIN, false}, Row{"EINTR: a signal", EINTR, false},
        Row{"EINVAL: a refused setting", EINVAL, false},
        Row{"ENOTTY: an ioctl a pty does not know", ENOTTY, false},
        Row{"EBADF: a descriptor not ours", EBADF, false}, Row{"no error", 0, false}}) {
    EXPECT_EQ(serial_backend::MeansDeviceGone(row.error), row.gone) << row.name;
  }
}

TEST(DeviceLossTable, TheReasonNamesTheCallAndTheErrorInAnyLocale) {
  EXPECT_EQ(serial_backend::LossReason("write", EIO), "write: Input/output error (EIO)");
  EXPECT_EQ(serial_backend::LossReason("read", ENODEV), "read: No such device (ENODEV)");
}

// COM3 leads to `link`, a symbolic link to the device's pseudo-terminal; COM4 to a second
// device that stays; locks go into a scratch folder.
class LostDevice : public ::testing::Test {
 protected:
  LostDevice() {
    std::filesystem::create_directory(lock_folder_);
    previous_folder_ = uucp_lock::UseLockFolder(lock_folder_.string());
    PlugIn();
    testing::WritePortMap({{3, link_.string()}, {4, steady_.path()}});
    context_.map = PortMap::Read();
  }
  ~LostDevice() override {
    for (const PortHandle port : open_) ClosePort(port);
    uucp_lock::UseLockFolder(previous_folder_);
  }

  // A new device behind the link, as a re-enumerated adapter.
  void PlugIn() {
    device_.emplace();
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(device_->path(), link_);
  }
  // The device's side closes and its link goes, as when an adapter is pulled out.
  void Unplug() {
    device_->Vanish();
    std::filesystem::remove(link_);
  }

  PortHandle Open(const char* specification) {
    const PortHandle port = OpenPort(context_, specification).handle;
    EXPECT_FALSE(port.IsNoPort()) << specification;
    if (!port.IsNoPort()) open_.push_back(port);
    return port;
  }
  // The port was let go of by the code under test: the fixture must not close it again.
  void Forget(PortHandle port) { std::erase(open_, port); }

  std::vector<std::string> LockFiles() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(lock_folder_)) {
      names.push_back(file.path().filename().string());
    }
    return names;
  }
  static std::string LockNameOf(const std::string& pty) {
    return "LCK.." + std::filesystem::path(pty).filename().string();
  }

  ScratchDir scratch_;
  std::filesystem::path lock_folder_ = scratch_.path() / "lock";
  std::filesystem::path link_ = scratch_.path() / "by-id-device";
  std::string previous_folder_;
  std::optional<PtyDevice> device_;
  PtyDevice steady_;
  PortContext context_;
  std::vector<PortHandle> open_;
};

TEST_F(LostDevice, TheFirstReadOrWriteAfterTheDeviceWentSaysSoWithTheSystemsReason) {
  struct Row {
    const char* name;
    std::optional<PortLoss> (*find)(PortHandle port);
    const char* reason;
  };
  const Row rows[] = {
      {"a read",
       [](PortHandle port) {
         std::string buffer = "stale";
         const PortRead read = ReadPort(port, buffer);
         EXPECT_EQ(read.count, 0u);
         EXPECT_EQ(buffer, "");
         return read.loss;
       },
       "TIOCINQ: Input/output error (EIO)"},
      // At 300 baud the bound for these bytes is minutes: a gone device must not wait for it.
      {"a long write", [](PortHandle port) { return WritePort(port, std::string(64 * 1024, 'x')); },
       "write: Input/output error (EIO)"},
  };
  for (const Row& row : rows) {
    const PortHandle port = Open("COM3,300,N,8");
    Unplug();
    const auto start = steady_clock::now();
    const std::optional<PortLoss> loss = row.find(port);
    EXPECT_LT(steady_clock::now() - start, milliseconds(100)) << row.name;
    ASSERT_TRUE(loss) << row.name;
    EXPECT_EQ(loss->port, port) << row.name;
    EXPECT_EQ(loss->reason, row.reason) << row.name;
    Forget(port);
    ReleaseLostPort(port);
    PlugIn();
  }
}

TEST_F(LostDevice, ReleasingALostPortClosesItAndRemovesItsLock) {
  const PortHandle port = Open("COM3,38400,N,8");
  const std::string old_pty = device_->path();
  ASSERT_EQ(LockFiles(), std::vector<std::string>{LockNameOf(old_pty)});
  Unplug();
  std::string buffer;
  ASSERT_TRUE(ReadPort(port, buffer).loss);

  Forget(port);
  EXPECT_EQ(ReleaseLostPort(port), kNoPort);
  EXPECT_EQ(::fcntl(static_cast<int>(port.value), F_GETFD), -1) << "the descriptor is closed";
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(LockFiles().empty());
}

TEST_F(LostDevice, AQuietOrSlowDeviceIsNeverTakenForGone) {
  const PortHandle port = Open("COM3,38400,N,8");
  std::string buffer;
  for (int read = 0; read < 50; ++read) {
    const PortRead quiet = ReadPort(port, buffer);
    ASSERT_FALSE(quiet.loss) << "read " << read << ": " << quiet.loss->reason;
    EXPECT_EQ(quiet.count, 0u);
  }
  // Nobody reads the device's side: the port stops taking bytes, which is not a loss either.
  const PortHandle fast = Open("COM4,10000000,N,8");
  EXPECT_TRUE(WritePorts({{{port, "AT\r"}, {fast, std::string(256 * 1024, 'x')}}}).empty());
  EXPECT_EQ(device_->Read(3), "AT\r");
}

TEST_F(LostDevice, OnlyTheGonePortOfAStepIsReportedAndTheOthersGetTheirBytes) {
  const PortHandle lost = Open("COM3,38400,N,8");
  const PortHandle kept = Open("COM4,38400,N,8");
  Unplug();
  const std::vector<PortLoss> losses = WritePorts({{{kept, "ATI\r"}, {lost, "ATZ\r"}}});
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses.front().port, lost);
  EXPECT_EQ(steady_.Read(4), "ATI\r");
  std::string buffer;
  EXPECT_FALSE(ReadPort(kept, buffer).loss);
  Forget(lost);
  ReleaseLostPort(lost);
}

TEST_F(LostDevice, WhenTheDeviceIsBackTheSameNameOpensItAgainAndExactBytesFlow) {
  const PortHandle before = Open("COM3,38400,E,8");
  Unplug();
  ASSERT_TRUE(WritePort(before, "lost\r"));
  Forget(before);
  ReleaseLostPort(before);

  // While it is away its name leads nowhere; nothing of the old port stands in the way after.
  const OpenOutcome away = OpenPort(context_, "COM3,38400,E,8");
  EXPECT_TRUE(away.handle.IsNoPort());
  EXPECT_EQ(away.availability, Availability::Absent);

  PlugIn();
  const PortHandle after = Open("COM3,38400,E,8");
  ASSERT_FALSE(after.IsNoPort());
  EXPECT_EQ(LockFiles(), std::vector<std::string>{LockNameOf(device_->path())});
  const std::string line("AT\x00\xff\r", 5);
  EXPECT_FALSE(WritePort(after, line));
  EXPECT_EQ(device_->Read(line.size()), line);
  device_->Write("\r\nOK\r\n");
  device_->WaitUntilReadable();
  std::string answer;
  const PortRead read = ReadPort(after, answer);
  EXPECT_FALSE(read.loss);
  EXPECT_EQ(answer, "\r\nOK\r\n");
}

}  // namespace
}  // namespace tamarind
