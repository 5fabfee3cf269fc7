/*
 * Tests how a loaded job is split into per-port queues and how TxData.txt is loaded. DistributeJob
 * sends each line of as_loaded, whole and in order, to every port n whose "COMn," occurs in it as
 * a substring, rebuilding the queues from as_loaded each time. LoadJob fills as_loaded from the
 * file, clearing the last job's lines even when the file is absent or cannot be read.
 */
#include "engine/job.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "testing/engine_fixture.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::FileWriterProcess;
using testing::LinesOf;
using testing::ReadFile;
using testing::WriteFile;

using JobTest = EngineTest;

// The ports each queue received the line on, for a job of that one line.
std::set<int> PortsReached(Model& model) {
  // A port counts as reached when its queue is non-empty after distribution.
  std::set<int> ports;
  for (int number = 1; number <= kPortCount; ++number) {
    if (!model.job.Queue(number).Empty()) ports.insert(number);
  }
  return ports;
}

struct MarkerRow {
  const char* name;
  const char* line;
  std::set<int> ports;
};

// The marker must be "COMn," with n from 1 to 30 and no leading zero. "COM11,x" does not reach
// port 1 because "COM1" is followed by "1", not a comma, and "COMCOM4,x" reaches port 4 because
// "COM4," occurs inside it.
TEST_F(JobTest, EachLineReachesThePortsWhoseMarkerItHolds) {
  const MarkerRow rows[] = {
      {"usual line", "COM3,ATZ<0d>", {3}},
      {"marker inside the line", "xCOM5,abc", {5}},
      {"lower-case marker", "com5,abc", {}},
      {"port 31 does not exist", "COM31,abc", {}},
      {"two markers", "COM1,COM2,x", {1, 2}},
      {"port 1 is not found inside port 11", "COM11,x", {11}},
      {"port 1 is not found inside port 21", "COM21,x", {21}},
      {"leading zero is no marker", "COM01,x", {}},
      {"port 0 does not exist", "COM0,x", {}},
      {"port 30", "COM30,x", {30}},
      {"marker needs its comma", "COM3 ATZ", {}},
      {"marker at the very end", "payload COM7,", {7}},
      {"repeated start", "COMCOM4,x", {4}},
      {"three-digit number", "COM100,x", {}},
      {"blank line", "", {}},
  };
  for (const MarkerRow& row : rows) {
    // as_loaded is cleared for each row so only that row's line is distributed.
    model_.job.as_loaded.Clear();
    model_.job.as_loaded.Append(row.line);
    DistributeJob(model_.job);
    EXPECT_EQ(PortsReached(model_), row.ports) << row.name;
    for (int number : row.ports) {
      EXPECT_EQ(LinesOf(model_.job.Queue(number)), std::vector<std::string>{row.line})
          << row.name << ": the line is queued whole and unchanged";
    }
  }
}

// The marker rule is a plain substring test; distribution must agree with it on every line
// built from the pieces markers are made of.
TEST_F(JobTest, DistributionAgreesWithTheSubstringRuleOnEveryShortLine) {
  // Builds every line of one to four pieces, each level extending the last: 9 + 81 + 729 + 6561 =
  // 7380 lines. "COM" + "1" + "0" + "," gives "COM10,", which reaches port 10 but not port 1.
  const std::vector<std::string> pieces = {"COM", "CO", "M", "1", "2", "3", "0", ",", "x"};
  std::vector<std::string> shorter = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& start : shorter) {
      for (const std::string& piece : pieces) longer.push_back(start + piece);
    }
    for (const std::string& line : longer) model_.job.as_loaded.Append(line);
    shorter = std::move(longer);
  }
  DistributeJob(model_.job);

  const std::vector<std::string> job = LinesOf(model_.job.as_loaded);
  for (int number = 1; number <= kPortCount; ++number) {
    const std::string marker = "COM" + std::to_string(number) + ",";
    std::vector<std::string> expected;
    for (const std::string& line : job) {
      if (line.find(marker) != std::string::npos) expected.push_back(line);
    }
    EXPECT_EQ(LinesOf(model_.job.Queue(number)), expected) << "port " << number;
  }
}

TEST_F(JobTest, QueuesKeepTheJobOrderAndAreRefilledEachTime) {
  WriteFile("TxData.txt", "COM3,abc\r\nCOM4,x\r\nCOM3,def\r\n");
  LoadJob(model_.job);
  DistributeJob(model_.job);
  EXPECT_EQ(LinesOf(model_.job.Queue(3)), (std::vector<std::string>{"COM3,abc", "COM3,def"}));
  EXPECT_EQ(PortsReached(model_), (std::set<int>{3, 4}));

  // A second distribution starts from the job buffer again, not from what the queues hold.
  model_.job.Queue(3).Remove(0);
  DistributeJob(model_.job);
  EXPECT_EQ(LinesOf(model_.job.Queue(3)), (std::vector<std::string>{"COM3,abc", "COM3,def"}));
}

TEST_F(JobTest, ALongLineIsQueuedCutTo4096Bytes) {
  // "COM2," plus 5000 bytes is 5005 bytes long; the queue keeps the first 4096, the marker and
  // 4091 "a"s.
  const std::string line = "COM2," + std::string(5000, 'a');
  WriteFile("TxData.txt", line + "\n");
  LoadJob(model_.job);
  DistributeJob(model_.job);
  EXPECT_EQ(LinesOf(model_.job.Queue(2)), std::vector<std::string>{line.substr(0, 4096)});
}

TEST_F(JobTest, LinesWithoutMarkersLeaveEveryQueueEmpty) {
  // "com3,x" is lower-case and so no marker; the blank line reaches nothing either.
  WriteFile("TxData.txt", "hello\r\n\r\ncom3,x\r\n");
  LoadJob(model_.job);
  DistributeJob(model_.job);
  EXPECT_TRUE(AllQueuesEmpty(model_.job));
  // A single queued line is enough to make the queues non-empty.
  model_.job.Queue(30).Append("COM30,x");
  EXPECT_FALSE(AllQueuesEmpty(model_.job));
}

TEST_F(JobTest, AMissingJobFileIsAnEmptyJob) {
  // A line left from an earlier job must be cleared even when no file is found.
  model_.job.as_loaded.Append("left from the last job");
  LoadJob(model_.job);
  EXPECT_TRUE(model_.job.as_loaded.Empty());
}

TEST_F(JobTest, AJobFileHeldOpenForWritingIsNotLoaded) {
  WriteFile("TxData.txt", "COM3,half a jo");
  {
    // While another process holds the file open for writing, LoadJob throws FileError and still
    // clears the old lines.
    FileWriterProcess writer("TxData.txt");
    model_.job.as_loaded.Append("left from the last job");
    EXPECT_THROW(LoadJob(model_.job), FileError);
    EXPECT_TRUE(model_.job.as_loaded.Empty());
  }
  // Once the writer is gone the same file loads, its unterminated last line kept as a line, and
  // loading leaves the file unchanged.
  LoadJob(model_.job);
  EXPECT_EQ(LinesOf(model_.job.as_loaded), std::vector<std::string>{"COM3,half a jo"});
  EXPECT_EQ(ReadFile("TxData.txt"), "COM3,half a jo");
}

}  // namespace
}  // namespace tamarind
