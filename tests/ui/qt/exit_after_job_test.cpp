// The real programs with --exit-after-job, the window program and the runner alike: each runs one
// job on simulated devices, writes the log, the verdicts and the reports asked for, empties the
// job file and ends with a status a calling program can act on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "devsim/device_simulator.h"
#include "engine/verdict_file.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/programs_under_test.h"
#include "testing/report_readers.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::BackgroundProcess;
using testing::CsvRows;
using testing::FileWriterProcess;
using testing::PollUntil;
using testing::ProgramProcess;
using testing::ProgramsUnderTest;
using testing::ProgramUnderTest;
using testing::QuotedCsvRows;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SettingsText;
using testing::WriteFile;

constexpr milliseconds kJobTimeout(60'000);

// Modems on COM1 … `count` (they answer OK to an AT command, ERROR to anything else), served by a
// process of their own; every other port maps to no device.
class Modems {
 public:
  explicit Modems(int count) : simulator_(Options(count), SystemClock(), transcript_) {
    testing::WritePortMap(simulator_.DevicePaths());
    service_.emplace([this] {
      for (;;) simulator_.ServiceOnce(milliseconds(50));
    });
  }

 private:
  static std::vector<devsim::SimulatedPortOptions> Options(int count) {
    std::vector<devsim::SimulatedPortOptions> ports;
    for (int number = 1; number <= count; ++number) {
      devsim::SimulatedPortOptions modem;
      modem.number = number;
      ports.push_back(modem);
    }
    return ports;
  }

  std::ostringstream transcript_;
  devsim::DeviceSimulator simulator_;
  std::optional<BackgroundProcess> service_;
};

// A settings file with a line 33, which only a save drops: the close saved the settings when the
// file is the plain 32 lines again.
const std::string kSettings = SettingsText("200", "0");
const std::string kSettingsWithExtraLine = kSettings + "line 33\r\n";

// The verdict file's last row, the job's summary.
std::vector<std::string> JobSummary(const std::string& verdicts) {
  const std::optional<CsvRows> rows = QuotedCsvRows(verdicts);
  if (!rows || rows->empty() || rows->back().empty() || rows->back()[0] != "job") return {};
  return rows->back();
}

struct StatusRow {
  const char* name;
  const char* job;
  bool settings_held_at_start_up;
  int status;
  std::vector<std::string> job_summary;  // empty: no verdict file
};

void PrintTo(const StatusRow& row, std::ostream* out) {
  *out << row.name;
}

class ExitAfterJob : public ::testing::TestWithParam<std::tuple<ProgramUnderTest, StatusRow>> {};

TEST_P(ExitAfterJob, RunsOneJobAndExitsWithTheStatusOfItsChecks) {
  const auto& [program_under_test, row] = GetParam();
  ScratchDir scratch;
  Modems modems(2);
  WriteFile("Tamarindinf.txt", kSettingsWithExtraLine);
  WriteFile("TxData.txt", row.job);
  std::optional<FileWriterProcess> settings_writer;
  if (row.settings_held_at_start_up) settings_writer.emplace("Tamarindinf.txt");

  ProgramProcess program(program_under_test.path, scratch.path().string(), {"--exit-after-job"});
  if (settings_writer) {
    ASSERT_TRUE(PollUntil(
        [] { return ReadFile("program-output.txt").find("Tamarindinf.txt") != std::string::npos; },
        milliseconds(20'000)))
        << ReadFile("program-output.txt");
    settings_writer->Release();  // the close can save them again
  }
  const std::optional<int> status = program.WaitForExit(kJobTimeout);
  ASSERT_TRUE(status) << "still running; it said: " << ReadFile("program-output.txt");
  EXPECT_EQ(*status, row.status) << ReadFile("program-output.txt");
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job ran to its end";
  EXPECT_EQ(ReadFile("Tamarindinf.txt"), kSettings) << "closed the normal way";
  const std::string verdicts = ReadFile(kVerdictFileName);
  if (row.job_summary.empty()) {
    EXPECT_EQ(verdicts, "<missing>");
  } else {
    EXPECT_EQ(JobSummary(verdicts), row.job_summary) << verdicts;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ExitAfterJob,
    ::testing::Combine(
        ::testing::ValuesIn(ProgramsUnderTest()),
        ::testing::Values(
            StatusRow{"every_check_passed",
                      "COM1,AT<0d>\r\n#expect OK\r\nCOM2,ATI<0d>\r\n#expect-not ERROR\r\n",
                      false,
                      0,
                      {"job", "", "", "", "", "", "", "PASS", "2", "2", "0"}},
            StatusRow{"no_checks", "COM1,AT<0d>\r\nCOM2,AT<0d>\r\n", false, 0, {}},
            StatusRow{"a_check_failed",
                      "COM1,AT<0d>\r\n#expect OK\r\nCOM2,XYZ<0d>\r\n#expect-not ERROR\r\n",
                      false,
                      1,
                      {"job", "", "", "", "", "", "", "FAIL", "2", "1", "1"}},
            StatusRow{"no_port_of_the_job_has_a_device",
                      "COM5,AT<0d>\r\n#expect OK\r\n",
                      false,
                      2,
                      {"job", "", "", "", "", "", "", "FAIL", "1", "0", "1"}},
            StatusRow{"settings_held_at_start_up_are_read_at_a_later_poll_and_the_job_runs_then",
                      "COM1,AT<0d>\r\n#expect OK\r\n",
                      true,
                      0,
                      {"job", "", "", "", "", "", "", "PASS", "1", "1", "0"}})),
    [](const ::testing::TestParamInfo<std::tuple<ProgramUnderTest, StatusRow>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

std::string ProgramName(const ::testing::TestParamInfo<ProgramUnderTest>& info) {
  return info.param.name;
}

class ExitAfterJobArguments : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(ExitAfterJobArguments, AnUnknownArgumentIsNamedAndEndsTheProgramWithStatus2) {
  ScratchDir scratch;
  testing::WritePortMap({});
  WriteFile("TxData.txt", "COM1,AT<0d>\r\n");
  ProgramProcess program(GetParam().path, scratch.path().string(), {"--exit-after-jobs"});
  EXPECT_EQ(program.WaitForExit(milliseconds(20'000)), 2);
  EXPECT_NE(ReadFile("program-output.txt").find("unknown argument: --exit-after-jobs"),
            std::string::npos)
      << ReadFile("program-output.txt");
  EXPECT_EQ(ReadFile("TxData.txt"), "COM1,AT<0d>\r\n") << "no job ran";
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(Programs, ExitAfterJobArguments, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

// A JUnit report whose every line is there: the whole document, as a reader that found a partial
// one would not see it.
bool WholeReport(const std::string& report) {
  return report.starts_with("<?xml") && report.ends_with("</testsuites>\n");
}

// What the calling program does: it waits for the emptied job file, then reads the verdicts and
// the JUnit report at once. A reader that polls as fast as it can must never find them missing or
// partial. The report's counts are the verdict file's, and the records stream holds every record
// of the log, with the answers' bytes.
class ExitAfterJobReports : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(ExitAfterJobReports, AreCompleteBeforeTheJobFileIsEmptied) {
  ScratchDir scratch;
  Modems modems(4);
  WriteFile("Tamarindinf.txt", SettingsText("200", "1"));
  std::string job;
  for (int line = 1; line <= 6; ++line) {
    for (int port = 1; port <= 4; ++port) {
      job += "COM" + std::to_string(port) + ",AT" + std::to_string(line) + "<0d>\r\n";
      job += port == 4 && line == 6 ? "#expect never<2c> so this one fails\r\n" : "#expect OK\r\n";
    }
  }
  WriteFile("TxData.txt", job);

  std::filesystem::create_directory("reports");
  ProgramProcess program(
      GetParam().path, scratch.path().string(),
      {"--exit-after-job", "--junit", "reports/junit.xml", "--records", "records.jsonl"});
  const testing::ChildOutcome reader = testing::RunInChild([] {
    const auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string seen_before = ReadFile(kVerdictFileName);
      if (seen_before != "<missing>" && JobSummary(seen_before).empty()) {
        return "a partial verdict file while the job ran: " + seen_before;
      }
      for (const auto& entry : std::filesystem::directory_iterator("reports")) {
        const std::string report = ReadFile(entry.path().string());
        if (entry.path().extension() == ".xml" && report != "<missing>" && !WholeReport(report)) {
          return "a partial report while the job ran: " + report;
        }
      }
      if (ReadFile("TxData.txt").empty()) {
        return ReadFile(kVerdictFileName) + ReadFile("reports/junit.xml");
      }
      ::usleep(500);
    }
    return std::string("the job file was not emptied");
  });

  ASSERT_EQ(program.WaitForExit(kJobTimeout), 1) << ReadFile("program-output.txt");
  const std::string verdicts = ReadFile(kVerdictFileName);
  const std::string report = ReadFile("reports/junit.xml");
  EXPECT_TRUE(reader.said == verdicts + report)
      << "what the reader found as soon as the job file was empty: " << reader.said.substr(0, 300);
  const std::vector<std::string> summary = JobSummary(verdicts);
  EXPECT_EQ(summary,
            (std::vector<std::string>{"job", "", "", "", "", "", "", "FAIL", "48", "46", "2"}));

  const testing::ReaderRun validation = testing::ValidateJUnitReport("reports/junit.xml");
  EXPECT_EQ(validation.status, 0) << validation.output;
  ASSERT_EQ(summary.size(), 11u);
  EXPECT_EQ(testing::XPathValue("reports/junit.xml", "string(/testsuites/@tests)"), summary[8]);
  EXPECT_EQ(testing::XPathValue("reports/junit.xml", "string(/testsuites/@failures)"), summary[10]);
  EXPECT_EQ(testing::XPathValue("reports/junit.xml", "count(//testcase[failure])"), summary[10]);
  EXPECT_EQ(testing::XPathValue("reports/junit.xml", "count(/testsuites/testsuite)"), "4");

  const testing::ReaderRun records =
      testing::CheckRecordsAgainstLog("records.jsonl", "RxDataLog.txt");
  EXPECT_EQ(records.status, 0) << records.output;
  EXPECT_EQ(records.output, "48 records\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, ExitAfterJobReports, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

}  // namespace
}  // namespace tamarind
