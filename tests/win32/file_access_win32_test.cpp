#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/file_access.h"
#include "app/model.h"
#include "engine/run_control.h"
#include "log/receive_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_dir.h"
#include "tests/win32/windows_process.h"

namespace tamarind {
namespace {

using testing::FileWriterProcess;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// Bytes a text-mode stream would change: CR LF pairs, lone LFs and CRs, NUL, and Ctrl-Z, where
// a text-mode read stops.
const std::string kAwkwardBytes = std::string("a\r\nb\nc\rd") + '\0' + "e\x1a" + "f\xff";

TEST(WindowsFiles, BytesGoInAndComeOutUnchanged) {
  const ScratchDir dir;
  ASSERT_EQ(ReplaceFile("job.txt", kAwkwardBytes), WriteOutcome::Written);
  EXPECT_EQ(ReadFile("job.txt"), kAwkwardBytes);
  EXPECT_EQ(ReadFileDenyingWriters("job.txt"), kAwkwardBytes);
  ASSERT_TRUE(AppendToFile("job.txt", "\n"));
  EXPECT_EQ(ReadFile("job.txt"), kAwkwardBytes + "\n");
}

TEST(WindowsFiles, AFileHeldOpenForWritingIsNotReadButCanBeOpened) {
  const ScratchDir dir;
  WriteFile("TxData.txt", "COM3,half a jo");
  FileWriterProcess writer("TxData.txt");
  std::string why_not;
  EXPECT_FALSE(ReadFileDenyingWriters("TxData.txt", &why_not)) << "a half-written job is not read";
  EXPECT_EQ(why_not, "held open for writing by another program");
  EXPECT_TRUE(CanOpenForReading("TxData.txt"));
  writer.Release();
  EXPECT_EQ(ReadFileDenyingWriters("TxData.txt"), "COM3,half a jo");
}

TEST(WindowsFiles, AFileHeldOpenForWritingIsNeitherEmptiedNorReplaced) {
  const ScratchDir dir;
  WriteFile("TxData.txt", "COM3,AT\r\n");
  FileWriterProcess writer("TxData.txt");
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::HeldForWriting);
  EXPECT_EQ(ReplaceFile("TxData.txt", "x"), WriteOutcome::CannotCreate);
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,AT\r\n");
  writer.Release();
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::Emptied);
  EXPECT_EQ(ReadFile("TxData.txt"), "");
  std::filesystem::remove("TxData.txt");
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::Emptied);
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "a missing job file is made, empty";
}

TEST(WindowsFiles, AppendsWhileAnotherProgramHoldsTheLog) {
  const ScratchDir dir;
  WriteFile("RxDataLog.txt", "earlier\r\n");
  FileWriterProcess writer("RxDataLog.txt");
  EXPECT_TRUE(AppendLog("12:00:00,COM3,AT,OK,1,1"));
  writer.Release();
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "earlier\r\n12:00:00,COM3,AT,OK,1,1\r\n");
}

TEST(WindowsFiles, MissingFilesAndFoldersAreNoFiles) {
  const ScratchDir dir;
  EXPECT_FALSE(CanOpenForReading("missing.txt"));
  EXPECT_FALSE(ReadFileDenyingWriters("missing.txt"));
  std::filesystem::create_directory("folder.txt");
  std::string why_not;
  EXPECT_FALSE(ReadFileDenyingWriters("folder.txt", &why_not));
  EXPECT_EQ(why_not, "not a regular file");
  EXPECT_EQ(ReplaceFile("folder.txt", "x"), WriteOutcome::CannotCreate);
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("folder.txt"), EmptyOutcome::CannotOpen);
  EXPECT_FALSE(AppendToFile("folder.txt", "x"));
  std::string why;
  std::filesystem::create_directory("RxDataLog.txt");
  EXPECT_FALSE(AppendLog("x", &why));
  EXPECT_NE(why.find("RxDataLog.txt"), std::string::npos) << why;
  EXPECT_EQ(why.find("fell short"), std::string::npos) << "an open failure is no short write";
}

// A job that completes while its writer has the job file open again: the file keeps its lines
// (the next poll runs it again) instead of being emptied under the writer.
TEST(WindowsFiles, AJobFileHeldByItsWriterIsNotEmptiedAtCompletion) {
  const ScratchDir dir;
  testing::FakeClock clock;
  clock.now = 1'000'000;
  Model model;
  model.clock = &clock;
  model.Slot(3).availability = Availability::NotProbed;  // no port is touched
  WriteFile("TxData.txt", "COM3,AT<0d>\r\n");
  Timer1Timer(model);
  ASSERT_TRUE(model.Timer2_enabled) << "the job started";

  FileWriterProcess writer("TxData.txt");
  for (int tick = 0; tick < 100 && model.Timer2_enabled; ++tick) {
    clock.Advance(kStepPeriodMs);
    Timer2Timer(model);
  }
  ASSERT_FALSE(model.Timer2_enabled) << "the job completed";
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,AT<0d>\r\n");
  writer.Release();

  Timer1Timer(model);
  EXPECT_TRUE(model.Timer2_enabled) << "the next poll runs the job again";
}

}  // namespace
}  // namespace tamarind
