// The dry run against real pseudo-terminals: what each kind of port that cannot take a line makes
// of the job's lines and checks, the timing, and that it sends, takes and writes nothing.
#include "engine/dry_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::PtyDevice;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SettingsText;
using testing::WriteFile;

// COM1 a device, COM2 one whose settings line is not understood, COM3 a device that does not
// exist, COM4 no device; a checked and an unchecked line for each, over two passes of two steps.
class DryRunTest : public ::testing::Test {
 protected:
  DryRunTest() {
    testing::WritePortMap(
        {{1, com1_.path()}, {2, com2_.path()}, {3, (dir_.path() / "gone").string()}});
    std::string settings = SettingsText("450", "1");
    settings.replace(settings.find("38400,E,8", 10), 9, "9600,X,8");  // COM2's line
    WriteFile("Tamarindinf.txt", settings);
    WriteFile("TxData.txt", kJob);
  }

  static constexpr const char* kJob =
      "COM1,A<0d>\r\n#expect OK\r\nCOM2,A<0d>\r\n#expect OK\r\nCOM3,A<0d>\r\n#expect OK\r\n"
      "COM4,A<0d>\r\n#expect OK\r\n#expect-not ERROR\r\n"
      "COM1,B<0d>\r\nCOM2,B<0d>\r\nCOM3,B<0d>\r\nCOM4,B<0d>\r\n";

  ScratchDir dir_;
  PtyDevice com1_;
  PtyDevice com2_;
  Model model_;
};

TEST_F(DryRunTest, EveryPortThatCannotTakeLinesLosesItsLinesAndChecksWithNothingSent) {
  const DryRun dry_run = RunDryRun(model_);

  EXPECT_EQ(dry_run.job, DryRunJob::Found);
  struct Expected {
    int port;
    bool can_take;
  };
  const Expected rows[] = {{1, true}, {2, false}, {3, false}, {4, false}};
  for (const Expected& row : rows) {
    EXPECT_EQ(PortCanTakeLines(model_.ports.Slot(row.port)), row.can_take) << row.port;
    EXPECT_EQ(dry_run.Port(row.port).lines, 2) << row.port;
    EXPECT_EQ(dry_run.Port(row.port).checked_lines, 1) << row.port;
  }
  EXPECT_EQ(dry_run.lines_not_sent, 6);
  EXPECT_EQ(dry_run.checks_not_made, 3);
  ASSERT_EQ(dry_run.not_sent.size(), 6u);
  EXPECT_EQ(dry_run.not_sent[0].line_number, 3u);
  EXPECT_EQ(dry_run.not_sent[0].port, 2);
  EXPECT_EQ(dry_run.not_sent[0].text, "COM2,A<0d>");
  EXPECT_EQ(dry_run.not_sent[2].checks,
            (std::vector<std::string>{"#expect OK", "#expect-not ERROR"}));
  EXPECT_EQ(dry_run.not_sent[5].text, "COM4,B<0d>");
  EXPECT_TRUE(dry_run.not_sent[5].checks.empty());
  EXPECT_FALSE(dry_run.AllCanBeSent());
  // 450 ms between steps come to 500 on the 100 ms grid.
  EXPECT_EQ(dry_run.interval_ms, 450);
  EXPECT_EQ(dry_run.step_period_ms, 500);
  EXPECT_EQ(dry_run.steps, 2);
  EXPECT_EQ(dry_run.passes, 2);
  EXPECT_EQ(dry_run.duration_ms, 2000);

  EXPECT_EQ(com1_.Drain(), "") << "nothing sent";
  EXPECT_EQ(ReadFile("TxData.txt"), kJob);
  EXPECT_FALSE(std::filesystem::exists("RxDataLog.txt"));
  EXPECT_FALSE(std::filesystem::exists("RxVerdict.txt"));
}

TEST_F(DryRunTest, SettingsThatCannotBeReadStopEveryLineAndNoPortIsProbed) {
  std::filesystem::remove("Tamarindinf.txt");
  std::filesystem::create_directory("Tamarindinf.txt");
  const DryRun dry_run = RunDryRun(model_);
  EXPECT_FALSE(dry_run.settings_read);
  EXPECT_NE(dry_run.settings_why_not, "");
  EXPECT_EQ(model_.ports.Slot(1).availability, Availability::NotProbed);
  EXPECT_EQ(dry_run.lines_not_sent, 8);
  EXPECT_EQ(dry_run.checks_not_made, 4);
}

TEST_F(DryRunTest, ALineThatNoPortWouldGetIsNoJobAndAnIgnoredExpectationIsACheckNotMade) {
  WriteFile("TxData.txt", "just a comment\r\n");
  EXPECT_EQ(RunDryRun(model_).job, DryRunJob::NoPortLines);
  std::filesystem::remove("TxData.txt");
  EXPECT_EQ(RunDryRun(model_).job, DryRunJob::Missing);
  WriteFile("TxData.txt", "#expect OK\r\nCOM1,A<0d>\r\n");
  const DryRun dry_run = RunDryRun(model_);
  EXPECT_EQ(dry_run.job, DryRunJob::Found);
  EXPECT_EQ(dry_run.lines_not_sent, 0);
  EXPECT_EQ(dry_run.checks_not_made, 1);
  EXPECT_EQ(dry_run.ignored_expectations.size(), 1u);
}

}  // namespace
}  // namespace tamarind
