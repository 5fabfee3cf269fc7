/*
 * Exercises the file layer on Windows with real files in a scratch folder. It covers byte-exact
 * reads and writes, atomic replacement, and what each operation does when another process holds a
 * file open for writing, when the name is missing, or when a folder sits under it.
 * FileWriterProcess plays the other program, holding the file from its creation until Release, so
 * the checks between those two points see a held file. The last test drives the engine's poll and
 * step ticks with a fake clock, showing that a completed job file still held by its writer keeps
 * its lines and runs again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_access.h"
#include "engine/model.h"
#include "engine/receive_log.h"
#include "engine/run_control.h"
#include "testing/fake_clock.h"
#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::FileWriterProcess;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// Bytes a text-mode stream would change: CR LF pairs, lone LFs and CRs, NUL, and Ctrl-Z, where
// a text-mode read stops.
const std::string kAwkwardBytes = std::string("a\r\nb\nc\rd") + '\0' + "e\x1a" + "f\xff";

// ReplaceFile and the read that denies writers must both give back the awkward bytes exactly.
// AppendToFile then adds a bare LF, which must not become CR LF.
TEST(WindowsFiles, BytesGoInAndComeOutUnchanged) {
  const ScratchDir dir;
  ASSERT_EQ(ReplaceFile("job.txt", kAwkwardBytes), WriteOutcome::Written);
  EXPECT_EQ(ReadFile("job.txt"), kAwkwardBytes);
  EXPECT_EQ(ReadFileDenyingWriters("job.txt").bytes, kAwkwardBytes);
  ASSERT_TRUE(AppendToFile("job.txt", "\n").ok);
  EXPECT_EQ(ReadFile("job.txt"), kAwkwardBytes + "\n");
}

// The replacement must take the whole file, so the longer old text leaves no tail behind.
TEST(WindowsFiles, ReplaceFileAtomicallyReplacesTheWholeFileOrLeavesItAndNothingElse) {
  const ScratchDir dir;
  WriteFile("RxVerdict.txt", "an older and longer text");
  ASSERT_TRUE(ReplaceFileAtomically("RxVerdict.txt", kAwkwardBytes).ok);
  EXPECT_EQ(ReadFile("RxVerdict.txt"), kAwkwardBytes);
  std::filesystem::create_directory("folder.txt");
  // A folder under the name refuses the replacement, and the reason comes back as text in why.
  const Outcome refused = ReplaceFileAtomically("folder.txt", "x");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.why, "Is a directory");
  // The scan expects exactly two names, so any temporary file left beside the target, after
  // success or refusal, fails the test.
  std::size_t names = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_TRUE(entry.path().filename() == "RxVerdict.txt" ||
                entry.path().filename() == "folder.txt")
        << "left behind: " << entry.path();
    ++names;
  }
  EXPECT_EQ(names, 2u);
}

// While a writer holds the file, ReadFileDenyingWriters refuses it but CanOpenForReading still
// succeeds. After Release, the same bytes are read in full.
TEST(WindowsFiles, AFileHeldOpenForWritingIsNotReadButCanBeOpened) {
  const ScratchDir dir;
  WriteFile("TxData.txt", "COM3,half a jo");
  FileWriterProcess writer("TxData.txt");
  const FileContents held = ReadFileDenyingWriters("TxData.txt");
  EXPECT_FALSE(held.bytes) << "a half-written job is not read";
  EXPECT_EQ(held.why_not, "held open for writing by another program");
  EXPECT_TRUE(CanOpenForReading("TxData.txt"));
  writer.Release();
  EXPECT_EQ(ReadFileDenyingWriters("TxData.txt").bytes, "COM3,half a jo");
}

TEST(WindowsFiles, AFileHeldOpenForWritingIsNeitherEmptiedNorReplaced) {
  const ScratchDir dir;
  WriteFile("TxData.txt", "COM3,AT\r\n");
  FileWriterProcess writer("TxData.txt");
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::HeldForWriting);
  // A held file is also not replaced; ReplaceFile reports CannotCreate and the bytes stay.
  EXPECT_EQ(ReplaceFile("TxData.txt", "x"), WriteOutcome::CannotCreate);
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,AT\r\n");
  writer.Release();
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::Emptied);
  EXPECT_EQ(ReadFile("TxData.txt"), "");
  std::filesystem::remove("TxData.txt");
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("TxData.txt"), EmptyOutcome::Emptied);
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "a missing job file is made, empty";
}

// AppendLog writes to RxDataLog.txt in the working folder and ends the line with CR LF. It must
// succeed while another process holds the file for writing.
TEST(WindowsFiles, AppendsWhileAnotherProgramHoldsTheLog) {
  const ScratchDir dir;
  WriteFile("RxDataLog.txt", "earlier\r\n");
  FileWriterProcess writer("RxDataLog.txt");
  EXPECT_TRUE(AppendLog("12:00:00,COM3,AT,OK,1,1").ok);
  writer.Release();
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "earlier\r\n12:00:00,COM3,AT,OK,1,1\r\n");
}

// A folder under a name gets different texts depending on the operation: reading says it is not a
// regular file, while AppendLog puts the log's name before the system's reason.
TEST(WindowsFiles, MissingFilesAndFoldersAreNoFiles) {
  const ScratchDir dir;
  EXPECT_FALSE(CanOpenForReading("missing.txt"));
  EXPECT_EQ(ReadFileDenyingWriters("missing.txt").why_not, "No such file or directory");
  std::filesystem::create_directory("folder.txt");
  const FileContents folder = ReadFileDenyingWriters("folder.txt");
  EXPECT_FALSE(folder.bytes);
  EXPECT_EQ(folder.why_not, "not a regular file");
  EXPECT_EQ(ReplaceFile("folder.txt", "x"), WriteOutcome::CannotCreate);
  EXPECT_EQ(EmptyFileUnlessHeldForWriting("folder.txt"), EmptyOutcome::CannotOpen);
  std::filesystem::create_directory("RxDataLog.txt");
  const Outcome logged = AppendLog("x");
  EXPECT_FALSE(logged.ok);
  EXPECT_EQ(logged.why, "Cannot write the receive log RxDataLog.txt: Is a directory");
}

// A job that completes while its writer has the job file open again: the file keeps its lines
// (the next poll runs it again) instead of being emptied under the writer.
TEST(WindowsFiles, AJobFileHeldByItsWriterIsNotEmptiedAtCompletion) {
  const ScratchDir dir;
  testing::FakeClock clock;
  clock.now = 1'000'000;
  Model model;
  model.clock = &clock;
  model.ports.Slot(3).availability = Availability::NotProbed;  // no port is touched
  WriteFile("TxData.txt", "COM3,AT<0d>\r\n");
  // The poll tick finds TxData.txt and starts its job, which turns step_enabled on.
  OnPollTick(model);
  ASSERT_TRUE(model.timers.step_enabled) << "the job started";

  FileWriterProcess writer("TxData.txt");
  // Each step tick runs with the clock advanced one step period. The cap of 100 ticks makes a job
  // that never ends fail the next assertion instead of hanging.
  for (int tick = 0; tick < 100 && model.timers.step_enabled; ++tick) {
    clock.Advance(kStepPeriodMs);
    OnStepTick(model);
  }
  ASSERT_FALSE(model.timers.step_enabled) << "the job completed";
  // Completion must not empty the file while the writer still holds it.
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,AT<0d>\r\n");
  writer.Release();

  // After Release, the poll finds the same lines still there and starts the job again.
  OnPollTick(model);
  EXPECT_TRUE(model.timers.step_enabled) << "the next poll runs the job again";
}

}  // namespace
}  // namespace tamarind
