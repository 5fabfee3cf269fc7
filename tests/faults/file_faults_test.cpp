// Files the program may not write: a read-only receive log, a working folder where the log cannot
// be created, a read-only job file. Root may write anything, so the job runs with the file
// access rights of an ordinary user (the file-system user id only; nothing else changes).
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <string>

#include "base/file_error.h"
#include "engine/run_control.h"
#include "testing/engine_fixture.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::FileWriterProcess;
using testing::PtyDevice;
using testing::ReadFile;
using testing::WriteFile;

constexpr unsigned kNobody = 65534;

// For its lifetime, files are opened with an ordinary user's rights.
class OrdinaryUserFiles {
 public:
  OrdinaryUserFiles() {
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
  }
  ~OrdinaryUserFiles() {
    ::setfsuid(0);
    ::setfsgid(0);
  }
  OrdinaryUserFiles(const OrdinaryUserFiles&) = delete;
  OrdinaryUserFiles& operator=(const OrdinaryUserFiles&) = delete;
};

class FileFaultTest : public EngineTest {
 protected:
  // Port 3 is played by a pty the ordinary user may open; the job file is written and left
  // with `job_mode`.
  PtyDevice& Prepare(const std::string& job, mode_t job_mode) {
    PtyDevice& device = Attach(3);
    ::chmod(device.path().c_str(), 0666);
    model_.typed.send_interval = "200";
    WriteFile("TxData.txt", job);
    ::chmod("TxData.txt", job_mode);
    return device;
  }

  void SetFolderMode(mode_t mode) { ::chmod(dir_.path().c_str(), mode); }
};

struct LogFaultRow {
  const char* name;
  bool read_only_log_exists;  // holding one earlier line
  mode_t folder_mode;
  const char* log_afterwards;
};

class LogFaultTest : public FileFaultTest, public ::testing::WithParamInterface<LogFaultRow> {};

TEST_P(LogFaultTest, TheJobCompletesEmptiesItsFileAndTheFailureIsRaisedOnce) {
  PtyDevice& device = Prepare("COM3,a\r\nCOM3,b\r\n", 0666);
  if (GetParam().read_only_log_exists) {
    WriteFile("RxDataLog.txt", "earlier\r\n");
    ::chmod("RxDataLog.txt", 0444);
  }
  SetFolderMode(GetParam().folder_mode);
  const OrdinaryUserFiles ordinary_user;

  OnPollTick(model_);
  RunUntilIdle();

  EXPECT_EQ(model_.log.problem, "Cannot write the receive log RxDataLog.txt: Permission denied");
  EXPECT_EQ(model_.log.times_raised, 1u) << "raised once in the job, not at every line";
  EXPECT_EQ(model_.records.lines.Count(), 2u) << "the records are still shown";
  EXPECT_EQ(device.Read(2), "ab");
  EXPECT_EQ(ReadFile("TxData.txt"), "");
  EXPECT_EQ(ReadFile("RxDataLog.txt"), GetParam().log_afterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogFaultTest,
    ::testing::Values(LogFaultRow{"read_only_log", true, 0777, "earlier\r\n"},
                      LogFaultRow{"folder_where_no_log_can_be_created", false, 0555, "<missing>"}),
    [](const ::testing::TestParamInfo<LogFaultRow>& info) { return info.param.name; });

TEST_F(FileFaultTest, AJobFileThatCannotBeEmptiedKeepsItsLinesAndRunsAgainAtTheNextPoll) {
  PtyDevice& device = Prepare("COM3,a\r\nCOM3,b\r\n", 0444);
  SetFolderMode(0777);
  const OrdinaryUserFiles ordinary_user;

  OnPollTick(model_);
  RunUntilIdle();
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,a\r\nCOM3,b\r\n");
  EXPECT_TRUE(model_.timers.poll_enabled);

  OnPollTick(model_);
  EXPECT_TRUE(model_.timers.step_enabled) << "the same job starts again";
  RunUntilIdle();
  EXPECT_EQ(device.Read(4), "abab");
  EXPECT_EQ(ReadFile("RxDataLog.txt"),
            "12:34:56,COM3,a,,1,1\r\n12:34:56,COM3,b,,2,1\r\n\r\n"
            "12:34:56,COM3,a,,1,1\r\n12:34:56,COM3,b,,2,1\r\n\r\n");
}

// A job writer that keeps "TxData.txt" open (no lock) at the offset where its last job ended, and
// writes its next job there once the job is done. Cut under it, that next job would land after a
// run of NUL bytes and read as empty.
TEST_F(FileFaultTest, AJobFileHeldOpenByItsWriterKeepsItsLinesAndItsWriterLosesNothing) {
  PtyDevice& device = Attach(3);
  model_.typed.send_interval = "200";
  const std::string first = "COM3,a\r\n";
  const std::string next = "COM3,b\r\n";
  Poll(first);
  FileWriterProcess writer("TxData.txt");
  RunUntilIdle();
  EXPECT_EQ(ReadFile("TxData.txt"), first) << "not emptied while its writer holds it";

  writer.Write(next);
  EXPECT_THROW(OnPollTick(model_), FileError) << "skipped while its writer holds it";
  EXPECT_FALSE(model_.timers.step_enabled);
  writer.Release();
  EXPECT_EQ(ReadFile("TxData.txt"), first + next) << "every byte the writer wrote, and no NUL";

  OnPollTick(model_);
  EXPECT_TRUE(model_.timers.step_enabled) << "the first poll after the writer closed runs it";
  RunUntilIdle();
  EXPECT_EQ(device.Read(3), "aab");
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "emptied once nobody holds it";
}

}  // namespace
}  // namespace tamarind
