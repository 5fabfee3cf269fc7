/*
 * Drives the engine's start-up and close sequences against pty devices and a fake clock. The
 * fixture maps slots 2 and 17 to ptys, so start-up finds devices only for those two. Each test
 * then calls RunStartupSequence, OnPollTick, OnStepTick or RunCloseSequence in turn and checks the
 * model, TxData.txt, RxDataLog.txt and the bytes the ptys received. A settings file that cannot
 * yet be read defers the whole start-up, including probing, the log header and taking a job, to
 * the first poll that can read it.
 */
#include "engine/startup_and_close.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/file_error.h"
#include "engine/run_control.h"
#include "engine/settings_file.h"
#include "testing/fake_clock.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::FakeClock;
using testing::PtyDevice;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SettingsText;
using testing::WriteFile;
using testing::WritePortMap;

class StartupAndClose : public ::testing::Test {
 protected:
  StartupAndClose() {
    // Start-up looks up each slot's device in this map, so every slot other than 2 and 17 ends as
    // NoDevice.
    WritePortMap({{2, com2.path()}, {17, com17.path()}});
    // The model reads time from the fake clock, so tests move time with Advance and the log header
    // does not depend on the real date.
    model.clock = &clock;
  }
  // A test may leave a job's ports open, as the window's close does; a later pty of the same
  // name must not find them (and their lock files) still held.
  ~StartupAndClose() override {
    // ClosePort returns the handle to store back, so each slot ends without an open port.
    for (PortSlot& slot : model.ports.slots) slot.handle = ClosePort(slot.handle);
  }

  // Members are built in this order and destroyed in reverse: the model goes before the ptys and
  // the scratch directory goes last.
  ScratchDir scratch;
  PtyDevice com2;
  PtyDevice com17;
  FakeClock clock;
  Model model;
};

TEST_F(StartupAndClose, CreationLoadsSettingsProbesMappedPortsAndWritesTheHeader) {
  WriteFile(kSettingsFileName, SettingsText("1000", "2", "9600,N,8"));

  RunStartupSequence(model);

  EXPECT_EQ(model.ports.Slot(2).settings.text(), "9600,N,8");
  EXPECT_EQ(model.typed.send_interval, "1000");
  for (const PortSlot& slot : model.ports.slots) {
    const bool mapped = slot.number == 2 || slot.number == 17;
    EXPECT_EQ(slot.IsAvailable(), mapped) << slot.name;
    if (!mapped) {
      EXPECT_EQ(slot.availability, Availability::NoDevice) << slot.name;
    }
  }
  EXPECT_EQ(model.ports.Slot(17).device, com17.path());
  // The start-up header in the receive log is an empty line followed by the fake clock's date
  // line.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "\r\n12/11/26\r\n");
  EXPECT_EQ(model.log.problem, "");
}

TEST_F(StartupAndClose, ASettingsFileHeldAtStartUpIsReadAtTheFirstPollAfterItsWriterLetGo) {
  WriteFile(kSettingsFileName, SettingsText("200", "0", "9600,N,8"));
  const std::string job = "COM2,ATZ<0d>\r\n";
  WriteFile("TxData.txt", job);
  // A raw descriptor held open for writing is what makes the file count as held. It is closed by
  // hand further down to let the writer go.
  const int writer = ::open(kSettingsFileName, O_WRONLY | O_APPEND);
  // Start-up throws but records in settings_health that it is waiting and why.
  EXPECT_THROW(RunStartupSequence(model), FileError);
  EXPECT_TRUE(model.settings_health.waiting);
  EXPECT_EQ(model.settings_health.why_unread, "held open for writing by another program");

  // While the file is still held, the poll takes no job, probes no port and writes no log header.
  OnPollTick(model);
  EXPECT_FALSE(model.timers.step_enabled) << "no job before the settings are read";
  EXPECT_EQ(ReadFile("TxData.txt"), job);
  for (const PortSlot& slot : model.ports.slots) {
    EXPECT_EQ(slot.availability, Availability::NotProbed) << slot.name;
  }
  // ReadFile gives "<missing>" for a file that does not exist.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "<missing>");

  ::close(writer);
  // This poll does everything start-up skipped: it loads the settings, probes the ports, writes
  // the header and takes the job, all in one call. The <0d> in the job goes out as a CR byte.
  OnPollTick(model);
  EXPECT_FALSE(model.settings_health.waiting);
  EXPECT_EQ(model.ports.Slot(2).settings.text(), "9600,N,8");
  EXPECT_TRUE(model.ports.Slot(2).IsAvailable());
  EXPECT_TRUE(model.timers.step_enabled) << "the job starts at the same poll";
  EXPECT_EQ(com2.Read(4), "ATZ\r");
  EXPECT_TRUE(ReadFile("RxDataLog.txt").starts_with("\r\n12/11/26\r\n"));
}

// Another user's settings file of mode 600, for a program run as an ordinary user (or, run by
// one, a file of its own without read permission): the start-up waits for it as for a held one,
// rather than running every job with the default settings.
TEST_F(StartupAndClose, ASettingsFileThatIsThereButCannotBeReadIsWaitedForAndNoJobIsTaken) {
  WriteFile(kSettingsFileName, SettingsText("200", "0", "9600,N,8"));
  const std::string job = "COM2,ATZ<0d>\r\n";
  WriteFile("TxData.txt", job);
  // Root could read any file, so as root the settings file stays root's with mode 600 and
  // everything the child needs is handed to the ordinary user.
  if (::geteuid() == 0) {
    testing::GiveToNobody(scratch.path().string());
    testing::GiveToNobody("TxData.txt");
    testing::GiveToNobody(com2.path());
    testing::GiveToNobody(com17.path());
    ASSERT_EQ(::chmod(kSettingsFileName, 0600), 0) << "root's, for root alone";
  } else {
    ASSERT_EQ(::chmod(kSettingsFileName, 0), 0);
  }

  // RunInChild runs the lambda in a child process as the ordinary user and returns the text it
  // builds, so the permissions apply even when the test itself runs as root.
  const testing::ChildOutcome run = testing::RunInChild(
      [this] {
        std::string said;
        // A FileError is swallowed; the throw shows only as the absence of "the start-up went on;
        // " in the text.
        try {
          RunStartupSequence(model);
          said += "the start-up went on; ";
        } catch (const FileError&) {
        }
        // std::to_string of a bool gives "1" or "0".
        said += "waiting " + std::to_string(model.settings_health.waiting) + " (" +
                model.settings_health.why_unread + "); ";
        OnPollTick(model);
        said += "job taken " + std::to_string(model.timers.step_enabled) + "; COM2 " +
                Describe(model.ports.Slot(2).availability);
        return said;
      },
      testing::RunAs::Nobody);
  EXPECT_TRUE(run.ExitedNormally()) << run.Describe();
  // Here why_unread carries the system's error text, where the held case gives its own wording.
  EXPECT_EQ(run.said, "waiting 1 (Permission denied); job taken 0; COM2 not probed");
  EXPECT_EQ(ReadFile("TxData.txt"), job);
  EXPECT_EQ(com2.Drain(), "");
}

// An editor that saves UTF-8 with a byte-order mark puts three invisible bytes before line 1.
TEST_F(StartupAndClose, ASettingsLineAfterAByteOrderMarkIsShownInEscapesAndTheMarkNamed) {
  WriteFile(kSettingsFileName, "\xEF\xBB\xBF" + SettingsText("200", "0", "9600,N,8"));
  // Slot 1 now has a device, so its settings line is judged at start-up and marked BadSettings
  // rather than NoDevice.
  WritePortMap({{1, com2.path()}});
  RunStartupSequence(model);
  EXPECT_EQ(model.ports.Slot(1).availability, Availability::BadSettings);
  EXPECT_EQ(model.ports.Slot(1).settings_problem,
            "Tamarindinf.txt line 1 \"<ef><bb><bf>9600,N,8\": it starts with a UTF-8 "
            "byte-order mark; save the file without one");
}

TEST_F(StartupAndClose, AHeaderThatCannotBeWrittenIsRaisedForTheWindow) {
  // A directory under the log's name makes writing the header fail.
  std::filesystem::create_directory("RxDataLog.txt");
  RunStartupSequence(model);
  EXPECT_TRUE(model.ports.Slot(2).IsAvailable()) << "the run goes on";
  EXPECT_NE(model.log.problem.find("RxDataLog.txt"), std::string::npos) << model.log.problem;
  // The failure is raised to the window once, with the same text kept in log.problem.
  EXPECT_EQ(model.log.times_raised, 1u);
  EXPECT_EQ(model.log.raised, model.log.problem);
}

TEST_F(StartupAndClose, ClosingDuringAJobSavesTheSettingsAndLeavesTheJobAlone) {
  RunStartupSequence(model);
  const std::string job = "COM2,ATZ<0d>\r\nCOM2,ATI<0d>\r\n";
  WriteFile("TxData.txt", job);
  OnPollTick(model);
  ASSERT_TRUE(model.timers.step_enabled) << "the job runs";
  EXPECT_EQ(com2.Read(4), "ATZ\r");
  model.typed.repeat_count = "1";

  RunCloseSequence(model);

  EXPECT_EQ(ReadFile("TxData.txt"), job);
  // The close saves the default interval 500, since no settings file was loaded, together with the
  // typed repeat count.
  EXPECT_EQ(ReadFile(kSettingsFileName), SettingsText("500", "1"));
  EXPECT_TRUE(model.timers.step_enabled);
  EXPECT_FALSE(model.ports.Slot(2).handle.IsNoPort()) << "the close does not close the ports";

  // A close that the window cancels leaves the job able to run its next pass from its buffer.
  clock.Advance(600);
  // The 600 ms advance passes the default 500 ms interval, so exactly one step is due at this
  // tick.
  OnStepTick(model);
  EXPECT_EQ(com2.Read(4), "ATI\r");
  clock.Advance(600);
  OnStepTick(model);
  EXPECT_EQ(com2.Read(4), "ATZ\r") << "the second pass starts from the job as loaded";
}

}  // namespace
}  // namespace tamarind
