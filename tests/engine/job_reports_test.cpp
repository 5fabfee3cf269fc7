// The reports beside the receive log, driven tick by tick on the fake clock: the records stream
// of a job, line for line, and a report that cannot be written.
#include "engine/job_reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/run_control.h"
#include "testing/engine_fixture.h"
#include "testing/occurrences.h"
#include "testing/report_readers.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::ReadFile;

using JobReportsTest = EngineTest;

TEST_F(JobReportsTest, TheRecordsStreamHasEveryRecordOfTheLogWithUtcTimesRawBytesAndVerdicts) {
  Attach(1);
  Attach(2);
  // Available at the probe, gone since: its line is recorded but never written, NOT SENT.
  MapTo(3, (dir_.path() / "gone").string());
  model_.ports.Slot(3).availability = Availability::Available;
  model_.typed.send_interval = "300";
  model_.typed.repeat_count = "0";
  model_.reports.Ask("", "records.jsonl");
  // The lines go out at 2026-12-11T12:34:56.000Z.
  clock_.utc_at_tick_zero = 1'796'992'496'000 - clock_.now;

  Poll("COM1,AT<0d>\r\n#expect OK\r\nCOM2,A<00>\"\r\nCOM3,x\r\n#expect OK\r\n");
  Answer(1, "OK\r\n");
  Answer(2, std::string("\0\xff\\", 3));
  RunUntilIdle();

  // The step falls on the first 100 ms tick more than 300 ms after the write.
  EXPECT_EQ(ReadFile("records.jsonl"),
            R"({"time":"2026-12-11T12:34:56.400Z","port":"COM1","sent":"COM1,AT<0d>",)"
            R"("sent_base64":"QVQN","answer":"OK<0d><0a>","answer_base64":"T0sNCg==","step":1,)"
            R"("pass":1,"write_to_read_ms":400,"verdict":"PASS"})"
            "\n"
            R"({"time":"2026-12-11T12:34:56.400Z","port":"COM2","sent":"COM2,A<00>\"",)"
            R"("sent_base64":"QQAi","answer":"<00><ff>\\","answer_base64":"AP9c","step":1,)"
            R"("pass":1,"write_to_read_ms":400})"
            "\n"
            R"({"time":"2026-12-11T12:34:56.400Z","port":"COM3","sent":"COM3,x",)"
            R"("sent_base64":"","answer":"","answer_base64":"","step":1,"pass":1,)"
            R"("write_to_read_ms":null,"verdict":"NOT SENT"})"
            "\n");
  const testing::ReaderRun read = testing::CheckRecordsAgainstLog("records.jsonl", "RxDataLog.txt");
  EXPECT_EQ(read.status, 0) << read.output;
}

TEST_F(JobReportsTest, ThatCannotBeWrittenIsToldOnceInTheJobWhichRunsToItsEnd) {
  Attach(1);
  model_.typed.send_interval = "200";
  model_.typed.repeat_count = "1";
  // Root may write any file, but not a folder.
  std::filesystem::create_directory("records.jsonl");
  std::filesystem::create_directory("junit.xml");
  model_.reports.Ask("junit.xml", "records.jsonl");

  Poll("COM1,a\r\n#expect a\r\nCOM1,b\r\n");
  RunUntilIdle();

  EXPECT_EQ(model_.job.jobs_completed, 1);
  std::string problems;
  for (const std::string& problem : model_.checks.Problems()) problems += problem + "\n";
  EXPECT_EQ(problems,
            "Cannot write the records records.jsonl: Is a directory\n"
            "Cannot write the JUnit report junit.xml: Is a directory\n");
  EXPECT_EQ(testing::Occurrences(ReadFile("RxDataLog.txt"), ",COM1,"), 4u) << "four records";
}

}  // namespace
}  // namespace tamarind
