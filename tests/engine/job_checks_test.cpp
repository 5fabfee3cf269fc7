/*
 * Tests the verdict file written for jobs that carry expectation lines, driving the engine fixture
 * tick by tick while attached devices answer. RunAnswering polls the job, and after the first send
 * and after each tick that moves to a new step or pass, AnswerSent reads from each device the
 * bytes it was sent and writes back what a Responder returns. VerdictRows parses the file as
 * quoted CSV. The tests cover the check, port and job rows, a line checked on two ports over two
 * passes, expectation lines leaving what is sent and logged unchanged, when the file is or is not
 * written, and a write that fails.
 */
#include "engine/job_checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/escapes.h"
#include "engine/run_control.h"
#include "engine/verdict_file.h"
#include "testing/engine_fixture.h"
#include "testing/occurrences.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::CsvRows;
using testing::QuotedCsvRows;
using testing::ReadFile;
using testing::WriteFile;

// The verdict file's header: eleven quoted columns ending in CRLF, shared by the check, port and
// job rows below.
constexpr const char* kHeader =
    "\"row\",\"pass\",\"step\",\"port\",\"sent\",\"expected\",\"answer\",\"verdict\",\"checked\","
    "\"passed\",\"failed\"\r\n";

// What port `number`'s device answers to the line it was sent, in the given pass ("" for
// nothing).
using Responder = std::function<std::string(int number, const std::string& line, int pass)>;

class JobChecksTest : public testing::EngineTest {
 protected:
  JobChecksTest() { model_.typed.send_interval = "200"; }

  // Runs `job` to its end. After every send, each attached port that was sent a line reads it
  // and answers as `responder` says; what each port was sent is kept in received_.
  void RunAnswering(const std::string& job, const Responder& responder) {
    // Poll sends the first step's lines, so they are answered here before any tick; later steps
    // are answered inside the loop.
    Poll(job);
    AnswerSent(responder);
    // The 1000-tick cap keeps a job that never ends from hanging the test; the assertion below
    // then fails it. A cleared step_enabled marks the job's end.
    for (int ticks = 0; ticks < 1000 && model_.timers.step_enabled; ++ticks) {
      const auto before = std::make_pair(model_.job.step_count, model_.job.pass_count);
      Tick();
      // Comparing both counts catches a tick that moves to a new pass as well as one that moves to
      // a new step.
      const bool due_step = before != std::make_pair(model_.job.step_count, model_.job.pass_count);
      // Answers only while the job still runs.
      if (due_step && model_.timers.step_enabled) AnswerSent(responder);
    }
    ASSERT_FALSE(model_.timers.step_enabled) << "the job did not complete";
  }

  // Reads from each attached device exactly the payload's decoded length: the text after the first
  // comma with escapes decoded, so "COM1,COM2,AT<0d>" yields "COM2,AT\r", 8 bytes, for COM1. A
  // port whose current line is empty got nothing this step and is skipped. The responder gets the
  // pass counted from 1, and an empty answer writes nothing.
  void AnswerSent(const Responder& responder) {
    for (auto& [number, device] : devices_) {
      const std::string& line = model_.job.CurrentLine(number);
      if (line.empty()) continue;
      received_[number] += device->Read(DecodeEscapes(line.substr(line.find(',') + 1)).size());
      const std::string answer = responder(number, line, model_.job.pass_count + 1);
      if (!answer.empty()) Answer(number, answer);
    }
  }

  // On a parse failure it records the failure with the file's text and returns no rows, so the
  // callers' size assertions fail instead of indexing into nothing.
  CsvRows VerdictRows() {
    const std::optional<CsvRows> rows = QuotedCsvRows(ReadFile(kVerdictFileName));
    EXPECT_TRUE(rows) << ReadFile(kVerdictFileName);
    return rows.value_or(CsvRows{});
  }

  // Bytes each port read, appended across steps and passes; a test running several jobs clears it
  // between them.
  std::map<int, std::string> received_;
};

// One case of a single-record job "COM1,x": its expectation lines, what the device answers, how
// the answer column shows it and the expected verdict.
struct VerdictRow {
  const char* name;
  const char* expectations;  // the lines after the job line "COM1,x"
  std::string answer;        // the device's bytes
  const char* answer_field;  // as the verdict file shows them
  const char* verdict;
};

// Each row starts afresh: the old verdict file is removed and COM1 attached again, so the file
// holds exactly header, check, port and job rows.
TEST_F(JobChecksTest, EachCheckedRecordGetsARowWithItsVerdict) {
  const VerdictRow rows[] = {
      {"contains", "#expect OK<0d><0a>", "OK\r\n", "OK<0d><0a>", "PASS"},
      {"does not contain", "#expect OK", "ERROR\r\n", "ERROR<0d><0a>", "FAIL"},
      {"lacks", "#expect-not ERROR", "OK\r\n", "OK<0d><0a>", "PASS"},
      {"does not lack", "#expect-not ERROR", "+CME ERROR: 3\r\n", "+CME ERROR: 3<0d><0a>", "FAIL"},
      {"several, all hold", "#expect OK\r\n#expect-not ERROR\r\n#expect <0d>", "OK\r\n",
       "OK<0d><0a>", "PASS"},
      {"several, one fails", "#expect OK\r\n#expect-not 5", "OK 5\r\n", "OK 5<0d><0a>", "FAIL"},
      {"binary bytes through the port", "#expect <00><ff><13><11>",
       std::string("a\0\xff\x13\x11", 5), "a<00><ff><13><11>", "PASS"},
      {"a comma written <2c>", "#expect 1<2c>2", "1,2", "1,2", "PASS"},
      {"a quote in the answer", "#expect \"", "say \"hi\"", "say \"hi\"", "PASS"},
      {"no answer", "#expect OK", "", "", "FAIL"},
  };
  for (const VerdictRow& row : rows) {
    std::filesystem::remove(kVerdictFileName);
    Attach(1);
    RunAnswering(std::string("COM1,x\r\n") + row.expectations + "\r\n",
                 [&row](int, const std::string&, int) { return row.answer; });
    const CsvRows verdicts = VerdictRows();
    ASSERT_EQ(verdicts.size(), 4u) << row.name << ": header, check, port, job";
    // The expected column joins the expectation lines with one space where each CRLF was: "#expect
    // OK\r\n#expect-not 5" becomes "#expect OK #expect-not 5".
    std::string expected_field = row.expectations;
    for (std::size_t at = expected_field.find("\r\n"); at != std::string::npos;
         at = expected_field.find("\r\n")) {
      expected_field.replace(at, 2, " ");
    }
    // The answer column shows bytes such as NUL, 0xff and CR as <hh>, while a comma or quote
    // appears as itself inside the quoted field; a check row leaves the three count columns empty.
    EXPECT_EQ(verdicts[1],
              (std::vector<std::string>{"check", "1", "1", "COM1", "COM1,x", expected_field,
                                        row.answer_field, row.verdict, "", "", ""}))
        << row.name;
    const bool passed = std::string(row.verdict) == "PASS";
    // The job row counts one check here, passed or failed as the verdict says.
    EXPECT_EQ(verdicts[3], (std::vector<std::string>{"job", "", "", "", "", "", "", row.verdict,
                                                     "1", passed ? "1" : "0", passed ? "0" : "1"}))
        << row.name;
    EXPECT_EQ(model_.checks.Port(1).last_failed, !passed) << row.name;
  }
}

// With repeat_count "1" the job runs two passes. COM1 has two checked records per pass and COM2
// one, giving COM1 4/4/0, COM2 2/1/1 and the job 6/5/1. COM3's line has no expectation, so it gets
// no check row and no port row.
TEST_F(JobChecksTest, ALineReachingTwoPortsIsCheckedOnBothInEveryPass) {
  Attach(1);
  Attach(2);
  Attach(3);
  model_.typed.repeat_count = "1";
  // COM2 answers ERROR to AT in the second pass; COM3's line has no expectation.
  RunAnswering(
      "COM1,COM2,AT<0d>\r\n#expect OK\r\nCOM1,ATI<0d>\r\n#expect-not ERROR\r\n"
      "#expect Tamarind\r\nCOM3,x\r\n",
      [](int number, const std::string& line, int pass) -> std::string {
        if (number == 2 && pass == 2) return "ERROR\r\n";
        return line == "COM1,ATI<0d>" ? "Tamarind 1.0\r\nOK\r\n" : "OK\r\n";
      });
  const std::string ati_expected = "#expect-not ERROR #expect Tamarind";
  const std::string ati_answer = "Tamarind 1.0<0d><0a>OK<0d><0a>";
  EXPECT_EQ(ReadFile(kVerdictFileName),
            std::string(kHeader) +
                "\"check\",\"1\",\"1\",\"COM1\",\"COM1,COM2,AT<0d>\",\"#expect OK\",\"OK<0d><0a>\","
                "\"PASS\",\"\",\"\",\"\"\r\n"
                "\"check\",\"1\",\"1\",\"COM2\",\"COM1,COM2,AT<0d>\",\"#expect OK\",\"OK<0d><0a>\","
                "\"PASS\",\"\",\"\",\"\"\r\n"
                "\"check\",\"1\",\"2\",\"COM1\",\"COM1,ATI<0d>\",\"" +
                ati_expected + "\",\"" + ati_answer +
                "\",\"PASS\",\"\",\"\",\"\"\r\n"
                "\"check\",\"2\",\"1\",\"COM1\",\"COM1,COM2,AT<0d>\",\"#expect OK\",\"OK<0d><0a>\","
                "\"PASS\",\"\",\"\",\"\"\r\n"
                "\"check\",\"2\",\"1\",\"COM2\",\"COM1,COM2,AT<0d>\",\"#expect OK\","
                "\"ERROR<0d><0a>\",\"FAIL\",\"\",\"\",\"\"\r\n"
                "\"check\",\"2\",\"2\",\"COM1\",\"COM1,ATI<0d>\",\"" +
                ati_expected + "\",\"" + ati_answer +
                "\",\"PASS\",\"\",\"\",\"\"\r\n"
                "\"port\",\"\",\"\",\"COM1\",\"\",\"\",\"\",\"PASS\",\"4\",\"4\",\"0\"\r\n"
                "\"port\",\"\",\"\",\"COM2\",\"\",\"\",\"\",\"FAIL\",\"2\",\"1\",\"1\"\r\n"
                "\"job\",\"\",\"\",\"\",\"\",\"\",\"\",\"FAIL\",\"6\",\"5\",\"1\"\r\n");
  // What the window shows until the next job starts.
  EXPECT_EQ(model_.checks.Failed(), 1);
  EXPECT_FALSE(model_.checks.Port(1).last_failed);
  EXPECT_TRUE(model_.checks.Port(2).last_failed);
  EXPECT_FALSE(model_.checks.Port(3).last_failed);

  // A second job without expectation lines clears the last job's failure count and each port's
  // failed flag.
  RunAnswering("COM2,AT<0d>\r\n", [](int, const std::string&, int) { return "ERROR\r\n"; });
  EXPECT_EQ(model_.checks.Failed(), 0) << "a new job starts its checks afresh";
  EXPECT_FALSE(model_.checks.Port(2).last_failed);
}

// The same job with expectation lines among its lines, some of them unusable, sends the same
// bytes to every port and writes the same receive log: an expectation line is never sent.
TEST_F(JobChecksTest, ExpectationLinesChangeNothingThatIsSentOrLogged) {
  // Five job lines, COM1,COM2,ATI reaching two ports, so each pass makes five records: ten over
  // two passes, as the log check below counts.
  const std::string plain =
      "COM1,ATZ<0d>\r\nCOM2,AT<0d>\r\n# a comment\r\nCOM1,COM2,ATI<0d>\r\nCOM2,<00><ff>\r\n";
  // Three of these expectation lines are unusable: the one before any job line, the one holding
  // "COM2," and the one after the comment. The other expectations cover all five records, so both
  // passes give ten checked records.
  const std::string checked =
      "#expect OK\r\n"  // before the first job line
      "COM1,ATZ<0d>\r\n#expect OK<0d><0a>\r\n#expect COM2,OK\r\n"
      "COM2,AT<0d>\r\n#expect-not COM1<2c>\r\n#expect-not ERROR\r\n"
      "# a comment\r\n#expect OK\r\n"  // after a line without a marker
      "COM1,COM2,ATI<0d>\r\n#expect 1<2c>0\r\nCOM2,<00><ff>\r\n#expect <00>\r\n";
  // Echoes the line, the port and the pass, so any difference in what was sent would also change
  // the log.
  const Responder modem = [](int number, const std::string& line, int pass) {
    return line + " to COM" + std::to_string(number) + " in pass " + std::to_string(pass) +
           "\r\nOK\r\n";
  };
  model_.typed.repeat_count = "1";
  std::map<std::string, std::map<int, std::string>> received;
  std::map<std::string, std::string> logs;
  for (const std::string& job : {plain, checked}) {
    Attach(1);
    Attach(2);
    received_.clear();
    std::filesystem::remove("RxDataLog.txt");
    RunAnswering(job, modem);
    received[job] = received_;
    logs[job] = ReadFile("RxDataLog.txt");
    // A device left with nothing to drain shows no byte of an expectation line was written to it.
    for (auto& [number, device] : devices_) {
      EXPECT_EQ(device->Drain(), "") << "COM" << number << " was sent nothing more";
    }
  }
  EXPECT_EQ(received[checked], received[plain]);
  // COM1's payload keeps everything after the first comma, so the two-port line sends "COM2,ATI\r"
  // to COM1, once per pass.
  EXPECT_EQ(received[plain][1], "ATZ\rCOM2,ATI\rATZ\rCOM2,ATI\r");
  EXPECT_EQ(logs[checked], logs[plain]);
  EXPECT_EQ(testing::Occurrences(logs[plain], "\r\n"), 11u) << "ten records, one end";
  EXPECT_EQ(model_.checks.Problems().size(), 3u) << "the first, \"COM2,\" and after a comment";
  EXPECT_EQ(model_.checks.Port(1).checked + model_.checks.Port(2).checked, 10);
}

// A job without expectation lines leaves an existing verdict file untouched. "# #expect OK" is not
// an expectation line, so the second job also writes none; "<missing>" is what ReadFile returns
// after the removal.
TEST_F(JobChecksTest, AJobWithoutExpectationLinesWritesNoVerdictFileAndRemovesNone) {
  Attach(1);
  WriteFile(kVerdictFileName, "the last job's verdicts");
  RunAnswering("COM1,x\r\n", [](int, const std::string&, int) { return "OK"; });
  EXPECT_EQ(ReadFile(kVerdictFileName), "the last job's verdicts");

  std::filesystem::remove(kVerdictFileName);
  RunAnswering("COM1,x\r\n# #expect OK\r\n", [](int, const std::string&, int) { return "OK"; });
  EXPECT_EQ(ReadFile(kVerdictFileName), "<missing>");
}

// The only expectation comes before the first job line and is ignored, yet the job still gets a
// file: a header and a job row of PASS with zero counts.
TEST_F(JobChecksTest, AJobWhoseExpectationsAreAllUnusableStillWritesItsVerdictFile) {
  Attach(1);
  RunAnswering("#expect OK\r\nCOM1,x\r\n", [](int, const std::string&, int) { return "OK"; });
  EXPECT_EQ(ReadFile(kVerdictFileName),
            std::string(kHeader) +
                "\"job\",\"\",\"\",\"\",\"\",\"\",\"\",\"PASS\",\"0\",\"0\",\"0\"\r\n");
}

// A caller that finds the job file emptied must never read an older job's verdicts as this one's.
TEST_F(JobChecksTest, VerdictsThatCannotBeWrittenAreReportedAndTheOldFileRemoved) {
  // Any file may grow to at most 64 bytes while the job runs. SIGXFSZ is ignored so a write past
  // the limit fails with "File too large" instead of ending the process.
  Attach(1);
  WriteFile(kVerdictFileName, "the last job's verdicts");
  // The temporary file cannot be written whole: files may not grow past 64 bytes meanwhile, room
  // for the job but not for its verdicts (the temporary name is chosen at random, so nothing can
  // be put in its way).
  rlimit kept{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
  const auto kept_signal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = kept;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  RunAnswering("COM1,x\r\n#expect OK\r\n", [](int, const std::string&, int) { return "OK"; });
  // The limit and the signal are restored before any check, so the reads and later tests are not
  // cut short.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &kept), 0);
  ::signal(SIGXFSZ, kept_signal);
  EXPECT_EQ(ReadFile(kVerdictFileName), "<missing>");
  ASSERT_EQ(model_.checks.Problems().size(), 1u);
  EXPECT_EQ(model_.checks.Problems()[0], "Cannot write the verdicts RxVerdict.txt: File too large");
  // A failed write must not leave its temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "a temporary file was left: " << entry.path();
  }
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job ends as usual";
}

}  // namespace
}  // namespace tamarind
