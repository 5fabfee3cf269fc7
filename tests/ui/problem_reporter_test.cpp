/*
 * Checks what ProblemReporter tells through its line sink and what it returns from each call,
 * against a Model whose parts the tests set by hand. A ReportProblems call returns the new tooltip
 * text when that text changes and nullopt when it does not, even on a call that still tells lines.
 * Each problem is told once while it lasts and again only when it changes, or when a new job or a
 * new start of the checks makes it due again. The fixture collects every told line in lines_, so
 * each test can compare the whole sequence at its end.
 */
#include "ui/problem_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "ports/port_map.h"
#include "testing/scratch_dir.h"
#include "ui/window_texts.h"

namespace tamarind {
namespace {

class ProblemReporterTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines_;
  // lines_ is declared before reporter_, so it is built first and outlives the sink that appends
  // to it.
  ProblemReporter reporter_{[this](std::string_view line) { lines_.emplace_back(line); }};
  Model model_;
};

TEST_F(ProblemReporterTest, AnErrorIsToldLineByLineEveryTimeAsTheBoxShowsIt) {
  EXPECT_EQ(reporter_.ReportError("ファイル TxData.txt は開けません"),
            "ファイル TxData.txt は開けません.");
  // The returned text keeps the raw byte and gains a final period, while the sink gets one entry
  // per line, and the byte arrives there as é.
  EXPECT_EQ(reporter_.ReportError("first\nsecond \xE9"), "first\nsecond \xE9.");
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"ファイル TxData.txt は開けません.", "first", "second é."}));
}

TEST_F(ProblemReporterTest, MapProblemsAreToldOnceAndEachRaisedLogFailureOnce) {
  const std::string failure = "Cannot write the receive log RxDataLog.txt: Is a directory";
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "none to begin with";
  model_.ports.context.map = PortMap::Parse("COM99=/dev/x\n");
  // The first field and the third, times_raised, are what the reporter reacts to; this call tells
  // the map problem and the failure as two lines.
  model_.log = {failure, failure, 1, true};
  const std::optional<std::string> shown = reporter_.ReportProblems(model_);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("COM99=/dev/x"), std::string::npos) << *shown;
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "unchanged, so nothing new";
  model_.log.times_raised = 2;  // the next job met the failure again
  // Still nullopt because the tooltip is unchanged, though the higher times_raised tells the
  // failure a third time.
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt);
  model_.log.problem.clear();  // written again
  // With the log problem cleared, the tooltip falls back to the map problems alone, and no line is
  // told.
  EXPECT_EQ(reporter_.ReportProblems(model_), PortMapProblems(model_.ports.context.map));

  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[0].find("COM99=/dev/x"), std::string::npos) << lines_[0];
  EXPECT_EQ(lines_[1], failure);
  EXPECT_EQ(lines_[2], failure);
}

// A job file refused for what is under its name (here a FIFO) is said once while it lasts and
// shown in the tooltip, and the line goes when the file is a plain file again.
TEST_F(ProblemReporterTest, ARefusedJobFileIsToldOnceWhileItLasts) {
  const testing::ScratchDir dir;
  ASSERT_EQ(::mkfifo("TxData.txt", 0600), 0);
  LineList job;
  model_.job.file.Take(job);
  const std::string refused =
      "TxData.txt: not a regular file (a FIFO); no job is taken from it while it is so";
  // The refusal is told once and is also the returned tooltip.
  EXPECT_EQ(reporter_.ReportProblems(model_), refused) << "in the tooltip too";
  model_.job.file.Take(job);
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "the next poll says nothing new";
  std::filesystem::remove("TxData.txt");
  testing::WriteFile("TxData.txt", "");
  model_.job.file.Take(job);
  // An empty string, not nullopt: the tooltip changed to nothing once the file is regular again,
  // and no line is told for that.
  EXPECT_EQ(reporter_.ReportProblems(model_), "");
  EXPECT_EQ(lines_, (std::vector<std::string>{refused}));
}

TEST_F(ProblemReporterTest, TheProblemsOfAJobsChecksAreToldOnceInEveryJobThatHasThem) {
  LineList job;
  job.SetText("#expect OK\r\nCOM1,x");
  const std::string problem = "TxData.txt line 1 ignored (follows no job line): #expect OK";
  model_.checks.Start(job);
  EXPECT_EQ(reporter_.ReportProblems(model_), problem) << "in the tooltip too";
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt);
  // Starting the checks again tells the problem a second time, yet the tooltip text is the same,
  // so nullopt is returned.
  model_.checks.Start(job);  // the same job again
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "the tooltip stays as it is";
  EXPECT_EQ(lines_, (std::vector<std::string>{problem, problem}));
}

// An answer past the cap is said once per port and job, whatever later answers do; a new job says
// it again.
TEST_F(ProblemReporterTest, AnAnswerPastTheCapIsToldOncePerPortAndJob) {
  // Started() opens a new job, which resets the once-per-port-and-job memory of long answers.
  model_.job.file.Started();
  // The three values give the byte count, step and pass in the message: 340'000'000 becomes "340
  // MB" and 4'200'000 becomes "4.2 MB".
  model_.ports.Slot(3).long_answer = {340'000'000, 5, 1};
  reporter_.ReportProblems(model_);
  reporter_.ReportProblems(model_);
  model_.ports.Slot(12).long_answer = {4'200'000, 7, 2};
  // Only COM12 is new here; COM3 was told by the first call.
  reporter_.ReportProblems(model_);
  const std::string com3 = "COM3 answered 340 MB in step 5, pass 1: only its first 4 MiB are kept";
  const std::string com12 =
      "COM12 answered 4.2 MB in step 7, pass 2: only its first 4 MiB are kept";
  EXPECT_EQ(lines_, (std::vector<std::string>{com3, com12}));
  model_.job.file.Started();
  // After the new job both are told again, in the order COM3, COM12.
  reporter_.ReportProblems(model_);
  EXPECT_EQ(lines_, (std::vector<std::string>{com3, com12, com3, com12}));
  // Below a thousand the count is given in bytes.
  EXPECT_EQ(ByteCountText(812), "812 bytes");
}

// Ports COM1 … COM4 named in the map; COM1 missing, COM2 refused, COM3 available, COM4 "COM4=";
// every other port left to a default device that is not there.
TEST_F(ProblemReporterTest, EachNamedPortThatCannotBeUsedIsToldOnceAndAgainWhenThatChanges) {
  model_.ports.context.map =
      PortMap::Parse("COM1=/dev/ttyUSB7\nCOM2=/dev/ttyUSB0\nCOM3=/dev/ttyACM0\nCOM4=\n");
  for (PortSlot& slot : model_.ports.slots) {
    slot.device = model_.ports.context.map.DevicePath(slot.name);
    // An empty device path (COM4= and any port the map leaves without one) gives NoDevice, which
    // is never told.
    slot.availability = slot.device.empty() ? Availability::NoDevice : Availability::Absent;
  }
  // The holder is named as the group in the permission message.
  model_.ports.Slot(2).availability = Availability::PermissionDenied;
  model_.ports.Slot(2).holder = "dialout";
  model_.ports.Slot(3).availability = Availability::Available;

  reporter_.ReportProblems(model_);
  reporter_.ReportProblems(model_);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "COM1 (/dev/ttyUSB7): no such device",
                        "COM2 (/dev/ttyUSB0): permission denied — add the user to the group "
                        "dialout (then log in again)"}));

  lines_.clear();
  model_.ports.Slot(1).availability = Availability::Available;
  // Only the two slots whose availability changed are told, and COM1 becoming available is told
  // too; COM2, unchanged, is not.
  model_.ports.Slot(3).availability = Availability::HeldByOther;
  reporter_.ReportProblems(model_);
  reporter_.ReportProblems(model_);
  EXPECT_EQ(lines_, (std::vector<std::string>{"COM1 (/dev/ttyUSB7): available",
                                              "COM3 (/dev/ttyACM0): held by another program"}));
}

TEST_F(ProblemReporterTest, SettingsProblemsAreToldOnceEachTimeTheyChangeAndMarkTheCaption) {
  const std::string held =
      "Tamarindinf.txt could not be read (held open for writing by another program): no port is "
      "probed and no job is taken until it can be; it is read again at every poll";
  // An unread file with its reason and no NUL line.
  model_.settings_health = {true, "held open for writing by another program", std::nullopt};
  EXPECT_EQ(reporter_.ReportProblems(model_), held);
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "the next poll failed alike";
  model_.settings_health = {false, "", 12};  // read at last, with a NUL on line 12
  const std::string nul =
      "Tamarindinf.txt line 12 holds a NUL byte: the file is read up to it only, and a close "
      "writes the default settings for the port lines after it";
  EXPECT_EQ(reporter_.ReportProblems(model_), nul);
  EXPECT_EQ(lines_, (std::vector<std::string>{held, nul}));
}

}  // namespace
}  // namespace tamarind
