/*
 * Tests steps whose lines are followed by "#until" lines naming endings the answer must reach.
 * While such a step runs, WatchedAnswers lists the ports still awaited. Each time the front end
 * reports bytes through OnAnswersIn, a port whose answer ends in one of its endings stops being
 * watched; once none is left, the step is recorded and the next lines go out at once. A step with
 * any line lacking #until, or an answer that never completes, instead lasts the send interval on
 * the 100 ms tick grid, and a timed-out line fails its check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_names.h"
#include "engine/run_control.h"
#include "testing/engine_fixture.h"
#include "testing/occurrences.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::LinesOf;
using testing::ParseRecord;
using testing::PtyDevice;
using testing::ReadFile;

// Steps whose lines have "#until" lines, on the fake clock: the answers come in, the front end
// is told that a watched port has bytes (OnAnswersIn), and no tick is needed for the step to end.
class UntilStepTest : public EngineTest {
 protected:
  UntilStepTest() {
    // 300 ms is three 100 ms ticks, so a step that does not end early records at the fourth tick.
    // A repeat count of 0 runs the job once.
    model_.typed.send_interval = "300";
    model_.typed.repeat_count = "0";
  }

  // A watched port has bytes, `after_ms` after the last moment the clock was at.
  void AnswersIn(tamarind::Tick after_ms = 1) {
    clock_.Advance(after_ms);
    OnAnswersIn(model_);
    // Copies the model's step flag onto the fixture's step timer, as the front end would, so tests
    // can see when the timer restarts.
    step_timer_.Reflect(model_.timers.step_enabled);
  }

  std::vector<std::string> Records() const { return LinesOf(model_.records.lines); }

  // The ticks it takes until a record is made, at most `max_ticks`.
  int TicksUntilARecord(int max_ticks = 10) {
    const std::size_t before = model_.records.lines.Count();
    for (int ticks = 1; ticks <= max_ticks; ++ticks) {
      Tick();
      if (model_.records.lines.Count() != before) return ticks;
    }
    // A result of -1 means no record appeared within max_ticks, and an expectation of 4 then fails
    // showing -1.
    return -1;
  }
};

TEST_F(UntilStepTest, AStepWhoseAnswersAreAllCompleteEndsAtOnceAndSendsTheNextLinesTogether) {
  PtyDevice& first = Attach(1);
  PtyDevice& second = Attach(2);
  // Step 1 sends AT to COM1, which may end in OK or ERROR, and to COM2, which must end in OK. Step
  // 2 sends ATI to both and has no #until.
  Poll(
      "COM1,AT<0d>\r\n#until OK<0d><0a>\r\n#until ERROR<0d><0a>\r\n"
      "COM2,AT<0d>\r\n#until OK<0d><0a>\r\n"
      "COM1,ATI<0d>\r\nCOM2,ATI<0d>\r\n");
  EXPECT_EQ(first.Read(3), "AT\r");
  EXPECT_EQ(second.Read(3), "AT\r");
  EXPECT_EQ(WatchedAnswers(model_).ports.size(), 2u);

  // "ERROR\r\n" matches COM1's second ending, so COM1 is done even though its first ending never
  // came.
  Answer(1, "ERROR\r\n");
  AnswersIn(5);
  EXPECT_TRUE(Records().empty()) << "COM2's answer is not in yet";
  ASSERT_EQ(WatchedAnswers(model_).ports.size(), 1u) << "only COM2 is watched now";
  EXPECT_EQ(WatchedAnswers(model_).ports[0], model_.ports.Slot(2).handle);
  Answer(2, "O");
  AnswersIn(1);
  EXPECT_TRUE(Records().empty()) << "half an answer is no answer";

  Answer(2, "K\r\n");
  // Both records are made at this moment, so both carry this time text.
  clock_.time_text = "10:00:00";
  AnswersIn(2);
  // The record fields are time, port, line, answer, step and pass, with control bytes written as
  // <xx> escapes.
  EXPECT_EQ(Records(), (std::vector<std::string>{"10:00:00,COM1,AT<0d>,ERROR<0d><0a>,1,1",
                                                 "10:00:00,COM2,AT<0d>,OK<0d><0a>,1,1"}));
  EXPECT_EQ(first.Read(4), "ATI\r") << "the next lines go out in the same moment";
  EXPECT_EQ(second.Read(4), "ATI\r");
  EXPECT_EQ(step_timer_.SinceStart(), 0u) << "the step timer starts afresh from the early end";
  EXPECT_TRUE(WatchedAnswers(model_).ports.empty()) << "these lines have no #until";

  // The last step has no #until: it lasts its interval from the early end, on the new grid.
  Answer(1, "Tamarind\r\n");
  // Ticks fall at 100, 200, 300 and 400 ms after the early end, and only the fourth passes 300.
  EXPECT_EQ(TicksUntilARecord(), 4) << "the first tick more than 300 ms after the early end";
  EXPECT_EQ(ParseRecord(Records()[2]).line_and_answer, "COM1,ATI<0d>,Tamarind<0d><0a>");
  EXPECT_FALSE(model_.timers.step_enabled);
  // After the last step of the last pass, the job file is emptied.
  EXPECT_EQ(ReadFile(kJobFileName), "");
}

TEST_F(UntilStepTest, ALineWithoutUntilMakesTheStepLastItsIntervalAsWithoutAny) {
  // The same two steps with and without "#until" under COM1's line: COM2's line has none, so
  // the step ends on the same tick either way, and the records are the same.
  std::vector<std::vector<std::string>> records;
  // Each pass of the loop runs a fresh job on freshly attached devices, once with an #until under
  // COM1's line and once without.
  for (const char* until : {"#until OK<0d><0a>\r\n", ""}) {
    Attach(1);
    Attach(2);
    Poll(std::string("COM1,a\r\n") + until + "COM2,b\r\nCOM1,c\r\n");
    Answer(1, "OK\r\n");
    Answer(2, "OK\r\n");
    // COM1's answer matches its ending, but COM2's line has no #until, so the answers do not end
    // the step.
    AnswersIn(5);
    EXPECT_TRUE(Records().empty()) << "COM2's line has no #until";
    EXPECT_EQ(TicksUntilARecord(), 4) << "300 ms on the 100 ms grid; until: " << until;
    EXPECT_EQ(TicksUntilARecord(), 4);
    EXPECT_FALSE(model_.timers.step_enabled);
    records.push_back(Records());
  }
  // An #until changes neither the timing nor the records when another line in the same step has
  // none.
  EXPECT_EQ(records[0], records[1]);
}

TEST_F(UntilStepTest, AnAnswerThatNeverCompletesIsATimeoutAtTheInterval) {
  Attach(1);
  // Names the two report files that are read back after the job: an XML report and a JSON-lines
  // record file.
  model_.reports.Ask("report.xml", "records.jsonl");
  Poll("COM1,AT<0d>\r\n#until OK<0d><0a>\r\n#until ERROR<0d><0a>\r\nCOM1,ATZ<0d>\r\n");
  // A CR without the LF completes neither ending.
  Answer(1, "OK\r");  // not the whole ending
  AnswersIn(5);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(TicksUntilARecord(), 4) << "the interval is the time-out, on the grid as always";
  // The LF arrives after the timeout, so it becomes the answer to the ATZ step.
  Answer(1, "\n");
  EXPECT_EQ(TicksUntilARecord(), 4);
  ASSERT_FALSE(model_.timers.step_enabled);

  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(ParseRecord(Records()[0]).line_and_answer, "COM1,AT<0d>,OK<0d>");
  EXPECT_EQ(ParseRecord(Records()[1]).line_and_answer, "COM1,ATZ<0d>,<0a>")
      << "the late byte is the next step's";
  // Only the line with #until is checked; the ATZ line is recorded but not counted.
  EXPECT_EQ(model_.checks.Checked(), 1);
  EXPECT_EQ(model_.checks.Failed(), 1);
  const std::string verdicts = ReadFile(kVerdictFileName);
  EXPECT_NE(verdicts.find("\"COM1,AT<0d>\",\"#until OK<0d><0a> #until ERROR<0d><0a>\","
                          "\"OK<0d>\",\"TIMEOUT\""),
            std::string::npos)
      << verdicts;
  EXPECT_NE(verdicts.find("\"job\",\"\",\"\",\"\",\"\",\"\",\"\",\"FAIL\",\"1\",\"0\",\"1\""),
            std::string::npos)
      << verdicts;
  const std::string report = ReadFile("report.xml");
  // In the XML the endings are escaped with &lt; and &gt;, joined by "or", and the interval of 300
  // ms is given as the limit.
  EXPECT_NE(report.find("<failure message=\"no OK&lt;0d&gt;&lt;0a&gt; or "
                        "ERROR&lt;0d&gt;&lt;0a&gt; within 300 ms\" type=\"TIMEOUT\">"),
            std::string::npos)
      << report;
  const std::string records = ReadFile("records.jsonl");
  // A timed-out answer has a null completion time.
  EXPECT_NE(records.find("\"write_to_complete_ms\":null,\"verdict\":\"TIMEOUT\""),
            std::string::npos)
      << records;
  EXPECT_EQ(testing::Occurrences(records, "write_to_complete_ms"), 1u)
      << "a line without #until has no completion time: " << records;
}

TEST_F(UntilStepTest, UntilUnderALineForTwoPortsWaitsForBothAndChecksEach) {
  Attach(1);
  Attach(2);
  model_.reports.Ask("", "records.jsonl");
  // One line sends to both ports, so the step watches two ports for the same ending.
  Poll("COM1,COM2,AT<0d>\r\n#until OK<0d><0a>\r\nCOM1,COM2,ATZ<0d>\r\n#until OK<0d><0a>\r\n");
  Answer(2, "OK\r\n");
  // COM2 completes 7 ms after the write. COM1 completes at 7 + 3 = 10 ms, which ends the step;
  // those are the two completion times checked below.
  AnswersIn(7);
  EXPECT_TRUE(Records().empty()) << "COM1 has not answered";
  Answer(1, "OK\r\n");
  AnswersIn(3);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(model_.job.step_count, 1);
  const std::string records = ReadFile("records.jsonl");
  EXPECT_NE(records.find("\"port\":\"COM1\""), std::string::npos);
  EXPECT_NE(
      records.find("\"write_to_read_ms\":10,\"write_to_complete_ms\":10,\"verdict\":\"PASS\""),
      std::string::npos)
      << records;
  EXPECT_NE(records.find("\"write_to_read_ms\":10,\"write_to_complete_ms\":7,\"verdict\":\"PASS\""),
            std::string::npos)
      << "COM2's answer was complete 7 ms after the write: " << records;

  // The second step: COM1 answers, COM2 never does.
  Answer(1, "OK\r\n");
  // COM2 never answers, so the step waits out the interval of 4 ticks and only COM2's check fails.
  AnswersIn(2);
  EXPECT_EQ(Records().size(), 2u);
  EXPECT_EQ(TicksUntilARecord(), 4);
  EXPECT_FALSE(model_.timers.step_enabled);
  EXPECT_EQ(model_.checks.Port(1).Failed(), 0);
  EXPECT_EQ(model_.checks.Port(2).Failed(), 1);
}

TEST_F(UntilStepTest, EveryStepOfEveryPassEndsEarlyAndTheJobCompletesWithoutATick) {
  PtyDevice& device = Attach(3);
  model_.typed.repeat_count = "2";
  // Each ending is a single dot, so the answer "x." completes it.
  Poll("COM3,a\r\n#until .\r\nCOM3,b\r\n#until .\r\n");
  std::string sent;
  // 2 steps × 3 passes (repeat count 2) = 6 answers. Each one ends its step early, so the whole
  // job runs without a single Tick.
  for (int answer = 0; answer < 6; ++answer) {
    ASSERT_TRUE(model_.timers.step_enabled) << "answer " << answer;
    sent += device.Read(1);
    Answer(3, "x.");
    AnswersIn(5);
  }
  EXPECT_FALSE(model_.timers.step_enabled) << "three passes of two steps, no tick";
  EXPECT_EQ(sent, "ababab");
  std::vector<std::string> counters;
  for (const std::string& line : Records()) {
    const testing::Record record = ParseRecord(line);
    counters.push_back(record.line_and_answer + " " + std::to_string(record.step) + "/" +
                       std::to_string(record.pass));
  }
  EXPECT_EQ(counters,
            (std::vector<std::string>{"COM3,a,x. 1/1", "COM3,b,x. 2/1", "COM3,a,x. 1/2",
                                      "COM3,b,x. 2/2", "COM3,a,x. 1/3", "COM3,b,x. 2/3"}));
  EXPECT_EQ(ReadFile(kJobFileName), "");
  EXPECT_EQ(model_.checks.Checked(), 6);
  EXPECT_EQ(model_.checks.Failed(), 0);
}

TEST_F(UntilStepTest, BytesAfterACompleteAnswerBelongToTheNextAnswer) {
  PtyDevice& device = Attach(1);
  Poll("COM1,a\r\n#until OK<0d><0a>\r\nCOM1,b\r\n#until RING<0d><0a>\r\nCOM1,c\r\nCOM1,d\r\n");
  // In one burst, "OK\r\n" completes a, "RING\r\n" completes b, and "RI" is left over.
  Answer(1, "OK\r\nRING\r\nRI");
  AnswersIn(5);
  EXPECT_EQ(device.Read(2), "ab");
  // What the first answer left completes the second at once: the front end is told to ask now.
  EXPECT_TRUE(WatchedAnswers(model_).now);
  // Asking again at the same moment records b and sends c, which has no #until.
  AnswersIn(0);
  EXPECT_EQ(device.Read(1), "c");
  // The leftover "RI" plus "NG\r\n" makes c's answer "RING\r\n". Step c ends at the interval.
  Answer(1, "NG\r\n");
  EXPECT_EQ(TicksUntilARecord(), 4);
  // This answer arrives during d's step, so it is d's.
  Answer(1, "late\r\n");
  EXPECT_EQ(TicksUntilARecord(), 4);
  std::vector<std::string> answers;
  for (const std::string& line : Records()) answers.push_back(ParseRecord(line).line_and_answer);
  EXPECT_EQ(answers, (std::vector<std::string>{"COM1,a,OK<0d><0a>", "COM1,b,RING<0d><0a>",
                                               "COM1,c,RING<0d><0a>", "COM1,d,late<0d><0a>"}))
      << "a line without #until gets what the last complete answer left, then what came";
}

TEST_F(UntilStepTest, AJobWithoutUntilWatchesNothingAndIsNotEndedByAnswers) {
  Attach(1);
  // A line with #expect but no #until: no port is watched, and WatchedAnswers asks for no
  // immediate call.
  Poll("COM1,a\r\n#expect OK\r\nCOM1,b\r\n");
  Answer(1, "OK\r\n");
  EXPECT_TRUE(WatchedAnswers(model_).ports.empty());
  EXPECT_FALSE(WatchedAnswers(model_).now);
  AnswersIn(5);
  EXPECT_TRUE(Records().empty());
  // AnswersIn moved the clock 5 ms, yet the step still records at the fourth tick.
  EXPECT_EQ(TicksUntilARecord(), 4) << "on the grid of the job's start, as without answers";
}

TEST_F(UntilStepTest, APortLostWhileAwaitedEndsItsWaitAndIsNotedAtTheStep) {
  Attach(1);
  Attach(2);
  Poll("COM1,a\r\n#until OK\r\nCOM2,b\r\n#until OK\r\nCOM1,c\r\nCOM2,d\r\n");
  // COM1's "OK" completes its ending; COM2 has not answered.
  Answer(1, "OK");
  devices_.erase(2);  // the device goes: its side of the pty closes
  // This call finds COM2's pty closed: the port is marked lost and dropped from the watch, and
  // with COM1 done the step ends at once.
  AnswersIn(5);
  EXPECT_TRUE(WatchedAnswers(model_).ports.empty()) << "a gone port is watched no more";
  ASSERT_EQ(Records().size(), 2u) << "the step does not wait for a device that has gone";
  EXPECT_TRUE(model_.ports.Slot(2).loss.lost);
  EXPECT_EQ(model_.checks.Port(1).Failed(), 0);
  EXPECT_EQ(model_.checks.Port(2).Failed(), 1) << "NOT SENT: gone before it said anything";
}

}  // namespace
}  // namespace tamarind
