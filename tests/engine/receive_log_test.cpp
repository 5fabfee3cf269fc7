/*
 * Exercises AppendLog and WriteStartupHeader on RxDataLog.txt in the working folder. AppendLog
 * adds its text and then CR LF after whatever the file already holds, and creates the file if it
 * is missing. WriteStartupHeader adds CR LF, the clock's date text and CR LF. Each returns an
 * Outcome whose why names the file and the system error when the write fails.
 */
#include "engine/receive_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/fake_clock.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::FakeClock;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

TEST(ReceiveLog, AMissingLogIsCreatedByTheFirstLine) {
  const ScratchDir dir;
  const Outcome written = AppendLog("12:34:56,COM3,ATZ<0d>,OK<0d><0a>,1,1");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.why, "");
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "12:34:56,COM3,ATZ<0d>,OK<0d><0a>,1,1\r\n");
}

TEST(ReceiveLog, LinesAreAppendedAfterWhatIsThere) {
  const ScratchDir dir;
  WriteFile("RxDataLog.txt", "written by someone else, without a line end");
  EXPECT_TRUE(AppendLog("first").ok);
  // An empty line still adds its CR LF, giving a blank line.
  EXPECT_TRUE(AppendLog("").ok);
  // No line end is inserted after foreign text that lacks one.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "written by someone else, without a line endfirst\r\n\r\n");
}

TEST(ReceiveLog, TwoStartsLeaveTwoHeaders) {
  const ScratchDir dir;
  FakeClock clock;
  clock.date_text = "12/10/26";
  EXPECT_TRUE(WriteStartupHeader(clock).ok);
  clock.date_text = "12/11/26";
  EXPECT_TRUE(WriteStartupHeader(clock).ok);
  // Each start appends its own header; nothing earlier is replaced.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "\r\n12/10/26\r\n\r\n12/11/26\r\n");
}

TEST(ReceiveLog, ALogThatCannotBeWrittenSaysWhichFileAndWhy) {
  const ScratchDir dir;
  std::filesystem::create_directory("RxDataLog.txt");  // root ignores modes; a folder still refuses
  const Outcome record = AppendLog("a record");
  EXPECT_FALSE(record.ok);
  EXPECT_EQ(record.why, "Cannot write the receive log RxDataLog.txt: Is a directory");

  const Outcome header = WriteStartupHeader(FakeClock());
  EXPECT_FALSE(header.ok);
  // Both writers report the same message for the same failure.
  EXPECT_EQ(header.why, record.why);
}

}  // namespace
}  // namespace tamarind
