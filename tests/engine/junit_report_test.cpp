// The JUnit report as a CI system reads it: xmllint parses it and validates it against the schema
// of what those systems take (tests/junit_report.xsd), and XPath reads the counts and texts back.
#include "engine/junit_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/report_readers.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::ValidateJUnitReport;
using testing::XPathValue;

// Builds one CheckedAnswer with the expectation "#expect OK", pass 1, no until text and a zero
// step timeout. Every verdict except NotSent gets a write-to-read time of 201 ms, and NotSent gets
// none; the time test reads that 201 back as "0.201".
CheckedAnswer Check(int port, std::string sent, std::string answer, std::int64_t step,
                    CheckVerdict verdict) {
  return {.port = port,
          .sent = std::move(sent),
          .expected = "#expect OK",
          .answer = std::move(answer),
          .step = step,
          .pass = 1,
          .verdict = verdict,
          .write_to_read_ms =
              verdict == CheckVerdict::NotSent ? std::nullopt : std::optional<std::int64_t>(201),
          .until = "",
          .step_timeout_ms = 0};
}

// One row of the table: the checks given to WriteJUnitReport and the texts XPath must read back
// from the report. The counts are strings because they are compared with what XPathValue returns.
struct ReportCase {
  const char* name;
  std::vector<CheckedAnswer> checks;
  const char* tests;
  const char* failures;
  const char* suites;      // the ports with checks, in the order of the report
  const char* first_name;  // the first testcase's name as a parser reads it
};

// Lets gtest show a failing row by its name rather than by dumping its vector of checks.
void PrintTo(const ReportCase& row, std::ostream* out) {
  *out << row.name;
}

class JUnitReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(JUnitReport, ValidatesAgainstWhatCiSystemsReadWithTheVerdictFilesCounts) {
  const ReportCase& row = GetParam();
  ScratchDir scratch;
  ASSERT_TRUE(WriteJUnitReport("report.xml", row.checks).ok);

  // On failure the validator's output and the whole report are printed, so a schema error can be
  // matched to the XML that caused it.
  const testing::ReaderRun validation = ValidateJUnitReport("report.xml");
  EXPECT_EQ(validation.status, 0) << validation.output << ReadFile("report.xml");
  EXPECT_EQ(XPathValue("report.xml", "string(/testsuites/@tests)"), row.tests);
  EXPECT_EQ(XPathValue("report.xml", "string(/testsuites/@failures)"), row.failures);
  // Besides the totals in the attributes, the testcase elements are counted, so an attribute that
  // disagrees with the elements fails here.
  EXPECT_EQ(XPathValue("report.xml", "count(//testcase)"), row.tests);
  EXPECT_EQ(XPathValue("report.xml", "count(//testcase[failure])"), row.failures);
  std::string suites;
  // Walks the suites by their 1-based XPath position and stops at the first position that holds no
  // suite; 30 only bounds the loop.
  for (int at = 1; at <= 30; ++at) {
    const std::string suite = "/testsuites/testsuite[" + std::to_string(at) + "]";
    if (XPathValue("report.xml", "count(" + suite + ")") != "1") break;
    // Each suite's own counts are the sums of its testcases.
    EXPECT_EQ(XPathValue("report.xml", "string(" + suite + "/@tests)"),
              XPathValue("report.xml", "count(" + suite + "/testcase)"));
    EXPECT_EQ(XPathValue("report.xml", "string(" + suite + "/@failures)"),
              XPathValue("report.xml", "count(" + suite + "/testcase[failure])"));
    // Joins the suite names with single spaces. In the first row the COM2 check is given before
    // the COM1 one, yet "COM1 COM2" is expected, so suites come out in port order whatever the
    // order of the checks.
    suites += (suites.empty() ? "" : " ") + XPathValue("report.xml", "string(" + suite + "/@name)");
  }
  // A report with no suites leaves `suites` empty, which matches the empty expectation of the row
  // without checks.
  EXPECT_EQ(suites, row.suites);
  // An empty first_name skips this check; only the row with no checks has one.
  if (*row.first_name != '\0') {
    EXPECT_EQ(XPathValue("report.xml", "string((//testcase)[1]/@name)"), row.first_name);
  }
}

// In the second row the NotSent check counts as a failure, giving 3 tests and 2 failures. In the
// third row, markup characters and "]]>" must survive the parser unchanged, the bytes \x01 and
// \xff read back as <01> and <ff>, and the two-byte sequence for é stays as it is. The last
// argument names each instantiation after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, JUnitReport,
    ::testing::Values(ReportCase{"every_check_passed",
                                 {Check(2, "COM2,ATI<0d>", "OK\r\n", 1, CheckVerdict::Pass),
                                  Check(1, "COM1,ATZ<0d>", "OK\r\n", 1, CheckVerdict::Pass)},
                                 "2",
                                 "0",
                                 "COM1 COM2",
                                 "COM1,ATZ<0d> (step 1, pass 1)"},
                      ReportCase{"a_failure_and_a_line_not_sent",
                                 {Check(3, "COM3,AT<0d>", "ERROR\r\n", 1, CheckVerdict::Fail),
                                  Check(3, "COM3,AT<0d>", "", 2, CheckVerdict::NotSent),
                                  Check(30, "COM30,AT<0d>", "OK", 1, CheckVerdict::Pass)},
                                 "3",
                                 "2",
                                 "COM3 COM30",
                                 "COM3,AT<0d> (step 1, pass 1)"},
                      ReportCase{"markup_and_bytes_that_are_no_xml_characters",
                                 {Check(1, "COM1,a&b<c>\"d'\x01\xff\xc3\xa9", "]]>\x02\xfe", 1,
                                        CheckVerdict::Fail)},
                                 "1",
                                 "1",
                                 "COM1",
                                 "COM1,a&b<c>\"d'<01><ff>\xc3\xa9 (step 1, pass 1)"},
                      ReportCase{"expectations_that_checked_nothing", {}, "0", "0", "", ""}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(JUnitReportFailure, SaysWhatWasExpectedAndWhatCameInEscapeNotation) {
  ScratchDir scratch;
  ASSERT_TRUE(WriteJUnitReport("report.xml",
                               {Check(2, "COM2,HELLO<0d>", "ERROR\r\n", 4, CheckVerdict::Fail),
                                Check(2, "COM2,HELLO<0d>", "", 5, CheckVerdict::NotSent)})
                  .ok);
  // The failure text has three lines: sent, expected and answer. The answer's CR LF appears as
  // <0d><0a>.
  EXPECT_EQ(XPathValue("report.xml", "string((//failure)[1])"),
            "sent: COM2,HELLO<0d>\nexpected: #expect OK\nanswer: ERROR<0d><0a>");
  EXPECT_EQ(XPathValue("report.xml", "string((//failure)[1]/@type)"), "FAIL");
  EXPECT_EQ(XPathValue("report.xml", "string((//failure)[2]/@type)"), "NOT SENT");
  // 201 ms is written in seconds as "0.201". The suite time is also 0.201 because the NotSent
  // check has no time to add.
  EXPECT_EQ(XPathValue("report.xml", "string((//testcase)[1]/@time)"), "0.201");
  EXPECT_EQ(XPathValue("report.xml", "string(//testsuite/@time)"), "0.201");
}

TEST(JUnitReportFailure, ThatCannotBeWrittenLeavesTheOldReportAndNoTemporaryFile) {
  ScratchDir scratch;
  std::filesystem::create_directory("reports");
  ASSERT_TRUE(WriteJUnitReport("reports/report.xml", {}).ok);
  const std::string old_report = ReadFile("reports/report.xml");
  // A folder cannot be renamed over by a file.
  std::filesystem::create_directory("reports/taken.xml");
  // The target path is a folder, so the rename cannot complete and the write must fail with a
  // reason.
  const Outcome written = WriteJUnitReport("reports/taken.xml", {});
  EXPECT_FALSE(written.ok);
  EXPECT_FALSE(written.why.empty());
  EXPECT_EQ(ReadFile("reports/report.xml"), old_report);
  // Counts the entries in reports. A temporary file left beside the target would make this 3
  // instead of 2.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("reports")) ++files;
  EXPECT_EQ(files, 2) << "the report and the folder in the way, nothing else";
}

}  // namespace
}  // namespace tamarind
