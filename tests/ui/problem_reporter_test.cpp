#include "ui/problem_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/port_map.h"
#include "ui/window_texts.h"

namespace tamarind {
namespace {

class ProblemReporterTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines_;
  ProblemReporter reporter_{[this](std::string_view line) { lines_.emplace_back(line); }};
  Model model_;
};

TEST_F(ProblemReporterTest, AnErrorIsToldLineByLineEveryTimeAsTheBoxShowsIt) {
  EXPECT_EQ(reporter_.ReportError("ファイル TxData.txt は開けません"),
            "ファイル TxData.txt は開けません.");
  EXPECT_EQ(reporter_.ReportError("first\nsecond \xE9"), "first\nsecond \xE9.");
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"ファイル TxData.txt は開けません.", "first", "second é."}));
}

TEST_F(ProblemReporterTest, MapProblemsAreToldOnceAndEachRaisedLogFailureOnce) {
  const std::string failure = "Cannot write the receive log RxDataLog.txt: Is a directory";
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "none to begin with";
  model_.ports.context.map = PortMap::Parse("COM99=/dev/x\n");
  model_.log = {failure, failure, 1, true};
  const std::optional<std::string> shown = reporter_.ReportProblems(model_);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("COM99=/dev/x"), std::string::npos) << *shown;
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "unchanged, so nothing new";
  model_.log.times_raised = 2;  // the next job met the failure again
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt);
  model_.log.problem.clear();  // written again
  EXPECT_EQ(reporter_.ReportProblems(model_), PortMapProblems(model_.ports.context.map));

  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[0].find("COM99=/dev/x"), std::string::npos) << lines_[0];
  EXPECT_EQ(lines_[1], failure);
  EXPECT_EQ(lines_[2], failure);
}

TEST_F(ProblemReporterTest, TheProblemsOfAJobsChecksAreToldOnceInEveryJobThatHasThem) {
  LineList job;
  job.SetText("#expect OK\r\nCOM1,x");
  const std::string problem = "TxData.txt line 1 ignored (follows no job line): #expect OK";
  model_.checks.Start(job);
  EXPECT_EQ(reporter_.ReportProblems(model_), problem) << "in the tooltip too";
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt);
  model_.checks.Start(job);  // the same job again
  EXPECT_EQ(reporter_.ReportProblems(model_), std::nullopt) << "the tooltip stays as it is";
  EXPECT_EQ(lines_, (std::vector<std::string>{problem, problem}));
}

}  // namespace
}  // namespace tamarind
