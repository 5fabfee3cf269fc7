/*
 * Drives the run control engine through whole jobs: Poll hands it the text of the job file
 * TxData.txt and runs a poll tick, Tick moves the step timer on, and pseudo-terminal devices stand
 * in for attached COM ports. A job queues each port's lines, sends the first step at once, then on
 * each due step tick records the answers and writes the next lines. After the last pass it writes
 * the records to RxDataLog.txt with an empty line after them, empties the job file, closes the
 * ports and returns to polling. The tests pin the timing rules, the repeat count, failure paths
 * and that an idle step tick makes no system call.
 */
#include "engine/run_control.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/file_error.h"
#include "engine/job.h"
#include "testing/engine_fixture.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::FakeStepTimer;
using testing::FileWriterProcess;
using testing::LinesOf;
using testing::ParseRecord;
using testing::PtyDevice;
using testing::ReadFile;
using testing::Record;
using testing::WriteFile;

using RunControlTest = EngineTest;

// The idle state every finished job must return to: poll timer on, step timer off and the send
// interval open for editing again.
void ExpectIdle(const Model& model) {
  EXPECT_TRUE(model.timers.poll_enabled);
  EXPECT_FALSE(model.timers.step_enabled);
  EXPECT_TRUE(model.typed.send_interval_editable);
}

TEST_F(RunControlTest, TheTypicalJobRunsAndEmptiesTheJobFile) {
  PtyDevice& device = Attach(3);
  model_.typed.send_interval = "500";
  model_.typed.repeat_count = "0";
  // A leftover record, to show that starting a job clears the records box.
  model_.records.lines.Append("a record of the last job");

  // The poll tick itself sends the first step, so ATZ is on the device before any step tick, and
  // the step timer takes over from the poll timer.
  Poll("COM3,ATZ<0d>\r\nCOM3,ATI<0d>\r\n");
  EXPECT_EQ(device.Read(4), "ATZ\r");
  EXPECT_EQ(model_.job.last_sent_line, "COM3,ATZ<0d>");
  EXPECT_TRUE(model_.records.lines.Empty());
  EXPECT_FALSE(model_.timers.poll_enabled);
  EXPECT_TRUE(model_.timers.step_enabled);
  EXPECT_FALSE(model_.typed.send_interval_editable);
  // The answer waits on the device until the next due step reads it.
  Answer(3, "OK\r\n");

  clock_.time_text = "10:00:01";
  for (int tick = 1; tick <= 5; ++tick) Tick();
  EXPECT_TRUE(model_.records.lines.Empty()) << "500 ms have not passed yet";
  // The sixth tick is the first due one, as in the timing table below where interval 500 gives 600
  // ms between steps.
  Tick();
  // A record holds the time of day, the job line, the answer with control bytes written as <xx>,
  // then the step and pass numbers.
  EXPECT_EQ(LinesOf(model_.records.lines),
            std::vector<std::string>{"10:00:01,COM3,ATZ<0d>,OK<0d><0a>,1,1"});
  EXPECT_EQ(device.Read(4), "ATI\r");
  EXPECT_EQ(model_.job.last_sent_line, "COM3,ATI<0d>");
  Answer(3, "Tamarind\r\nOK\r\n");

  clock_.time_text = "10:00:02";
  for (int tick = 1; tick <= 5; ++tick) Tick();
  EXPECT_TRUE(model_.timers.step_enabled);
  // The tick after the last step reads its answer and ends the job, since no queue has lines left
  // and repeat count 0 asks for no further pass.
  Tick();
  ExpectIdle(model_);
  // Each log record ends in CRLF, and the job closes with an empty CRLF line.
  EXPECT_EQ(ReadFile("RxDataLog.txt"),
            "10:00:01,COM3,ATZ<0d>,OK<0d><0a>,1,1\r\n"
            "10:00:02,COM3,ATI<0d>,Tamarind<0d><0a>OK<0d><0a>,2,1\r\n"
            "\r\n");
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "emptied, not deleted";
  // With the job over, the last sent line is back to its idle text.
  EXPECT_EQ(model_.job.last_sent_line, "送信データ");
  EXPECT_TRUE(model_.ports.Slot(3).handle.IsNoPort());
  EXPECT_EQ(device.Drain(), "") << "nothing more was sent";

  // The emptied file starts no job; the closed port can be opened again by the next job.
  Poll("");
  ExpectIdle(model_);
  Poll("COM3,again");
  EXPECT_EQ(device.Read(5), "again");
}

TEST_F(RunControlTest, AJobReadsTheLocaleTimeStyleOnceAndEachStepTheTimeOfDayOnce) {
  for (const int number : {1, 2, 3}) Attach(number);
  model_.typed.send_interval = "200";
  model_.typed.repeat_count = "1";
  Poll("COM1,a\r\nCOM2,b\r\nCOM3,c\r\nCOM1,d\r\nCOM2,e\r\n");
  RunUntilIdle();
  // Queues hold COM1 a,d, COM2 b,e and COM3 c, so a pass is two steps with five records; repeat
  // count 1 gives two passes and ten records.
  EXPECT_EQ(model_.records.lines.Count(), 10u) << "two passes of two steps, five records each";
  EXPECT_EQ(clock_.time_style_reads, 1);
  // Two steps in each of two passes make four reads, though ten records were written.
  EXPECT_EQ(clock_.time_text_reads, 4) << "one time of day per step, not per record";

  Poll("COM3,f");
  RunUntilIdle();
  EXPECT_EQ(clock_.time_style_reads, 2) << "the next job reads the style again";
}

// Per due step, the records it made.
std::vector<std::vector<Record>> RunRecordingSteps(Model& model,
                                                   const std::function<void()>& tick) {
  std::vector<std::vector<Record>> steps;
  // The loop ends when the job turns the step timer off; the 1000-tick cap keeps a job that never
  // ends from hanging the test.
  for (int ticks = 0; ticks < 1000 && model.timers.step_enabled; ++ticks) {
    const std::size_t before = model.records.lines.Count();
    tick();
    // Ticks that are not due add no records and are skipped, so each entry holds exactly one due
    // step's records.
    if (model.records.lines.Count() == before) continue;
    std::vector<Record> records;
    for (std::size_t i = before; i < model.records.lines.Count(); ++i) {
      records.push_back(ParseRecord(model.records.lines.WholeLine(i)));
    }
    steps.push_back(records);
  }
  return steps;
}

TEST_F(RunControlTest, UnequalQueuesOverTwoPasses) {
  PtyDevice& two = Attach(2);
  PtyDevice& five = Attach(5);
  PtyDevice& seven = Attach(7);
  model_.typed.send_interval = "200";
  model_.typed.repeat_count = "1";
  // Queues differ in length: COM2 three lines, COM7 two, COM5 one, so a pass is three steps and
  // repeat count 1 makes six due steps.
  Poll("COM7,g1\r\nCOM2,b1\r\nCOM5,e1\r\nCOM2,b2\r\nCOM7,g2\r\nCOM2,b3\r\n");
  const PortHandle five_handle = model_.ports.Slot(5).handle;

  const auto steps = RunRecordingSteps(model_, [this] { Tick(); });
  ExpectIdle(model_);

  // Each due step: the answered lines in slot order, all with the step's number.
  const std::vector<std::vector<std::string>> lines_per_step = {
      {"COM2,b1,", "COM5,e1,", "COM7,g1,"}, {"COM2,b2,", "COM7,g2,"}, {"COM2,b3,"}};
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    // Three steps per pass: index 4, for example, gives pass 4/3+1 = 2 and step 4%3+1 = 2.
    const long long pass = static_cast<long long>(index / 3 + 1);
    const long long step = static_cast<long long>(index % 3 + 1);
    std::vector<std::string> lines;
    for (const Record& record : steps[index]) {
      // No device answers, so each line ends in its empty answer field.
      lines.push_back(record.line_and_answer);
      EXPECT_EQ(record.step, step) << "due step " << index + 1;
      EXPECT_EQ(record.pass, pass) << "due step " << index + 1;
    }
    EXPECT_EQ(lines, lines_per_step[index % 3]) << "due step " << index + 1;
  }
  // Each device receives its whole queue once per pass.
  EXPECT_EQ(two.Read(12), "b1b2b3b1b2b3");
  EXPECT_EQ(five.Read(4), "e1e1") << "port 5 ran dry in pass 1 and was written again in pass 2";
  EXPECT_EQ(seven.Read(8), "g1g2g1g2");
  // Port 5 was really opened at the start, so the all-closed check below proves it was closed at
  // job end.
  EXPECT_NE(five_handle, kNoPort);
  for (const PortSlot& slot : model_.ports.slots) EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
}

TEST_F(RunControlTest, APortThatRanDryKeepsItsHandleUntilTheJobEnds) {
  Attach(2);
  Attach(5);
  model_.typed.send_interval = "200";
  Poll("COM2,b1\r\nCOM5,e1\r\nCOM2,b2\r\n");
  const PortHandle five = model_.ports.Slot(5).handle;
  ASSERT_NE(five, kNoPort);
  // Three ticks at interval 200 reach the first due step, which records b1 and e1 and sends b2
  // only.
  for (int tick = 0; tick < 3; ++tick) Tick();  // the first due step: port 5's queue is dry
  ASSERT_EQ(model_.records.lines.Count(), 2u);
  // Its queue is empty, yet it keeps the handle it opened.
  EXPECT_EQ(model_.ports.Slot(5).handle, five);
  EXPECT_EQ(model_.job.CurrentLine(5), "");
  RunUntilIdle();
  EXPECT_TRUE(model_.ports.Slot(5).handle.IsNoPort());
  // Closed for real: another job can open it again.
  Poll("COM5,e2");
  EXPECT_NE(model_.ports.Slot(5).handle, kNoPort);
  // Both jobs wrote to the same device, one line each.
  EXPECT_EQ(devices_.at(5)->Read(4), "e1e2");
}

// A timing case: the typed interval, the tick count at job start, the expected spacings, and what
// the interval field shows once the job has started.
struct TimingRow {
  const char* name;
  const char* interval;
  Tick start;                          // the tick count when the job starts
  std::vector<std::int64_t> spacings;  // ms from the start to the first step, then between steps
  const char* interval_after_start;
};

// The step timer's ticks wake this many microseconds late, in turn. The job starts 0.6 ms into a
// millisecond, so a tick that wakes 0.3 ms late reads one millisecond more on the tick count than
// one that wakes on time.
constexpr std::uint64_t kTickLateUs[] = {100, 900, 300, 0, 700, 400, 950, 200};
// The poll handler's first send to the ports takes this long before the handler returns.
constexpr Tick kFirstSendMs = 20;

TEST_F(RunControlTest, StepsFallOnTheFirstTickMoreThanTheIntervalAfterTheLastWhateverTheJitter) {
  // Each spacing is the first whole 100 ms strictly past the interval: 250 and 200 both give 300.
  // Values below 200 or unreadable become 200, yet their first step comes 100 ms after the start.
  // The last two rows start 256 and 1536 ms before the tick count wraps, so the wrap falls before
  // step 1 at 400 ms and between steps 2 and 3 at 1200 and 1800 ms.
  const TimingRow rows[] = {
      {"500", "500", 1'000'000, {600, 600, 600, 600, 600}, "500"},
      {"300", "300", 1'000'000, {400, 400, 400, 400, 400}, "300"},
      {"250", "250", 1'000'000, {300, 300, 300, 300, 300}, "250"},
      {"200 is not clamped", "200", 1'000'000, {300, 300, 300, 300, 300}, "200"},
      {"500ms is read as 500 and kept", "500ms", 1'000'000, {600, 600, 600, 600, 600}, "500ms"},
      {"50 is clamped, first step by 50", "50", 1'000'000, {100, 300, 300, 300, 300}, "200"},
      {"abc is clamped, first step at once", "abc", 1'000'000, {100, 300, 300, 300, 300}, "200"},
      {"-5 is clamped, first step at once", "-5", 1'000'000, {100, 300, 300, 300, 300}, "200"},
      {"tick count wraps before step 1", "300", 0xFFFFFF00u, {400, 400, 400, 400, 400}, "300"},
      {"tick count wraps after step 2", "500", 0xFFFFFA00u, {600, 600, 600, 600, 600}, "500"},
  };
  for (const TimingRow& row : rows) {
    SCOPED_TRACE(row.name);
    Model model;
    // Each fake timer tick runs the step handler on this row's fresh model, so rows share nothing
    // but the clock.
    FakeStepTimer step_timer(clock_, [&model] { OnStepTick(model); });
    model.clock = &clock_;
    model.timers.step_switch = &step_timer;
    model.typed.send_interval = row.interval;
    clock_.now = row.start;
    // The job starts 600 µs into the millisecond, so a tick whose lateness crosses 400 µs reads
    // one more millisecond on the tick count.
    clock_.now_us = 600;
    const auto since_start_us = [&] {
      // Elapsed microseconds since the start: whole milliseconds on the tick count, taken in the
      // tick type so a wrapped count still subtracts right, plus the microseconds within the
      // current millisecond, less the 600 at the start.
      const std::int64_t whole_ms = static_cast<tamarind::Tick>(clock_.now - row.start);
      return whole_ms * 1000 + clock_.now_us - 600;
    };
    // Five lines for one port make five steps in one pass.
    WriteFile("TxData.txt", "COM3,1\r\nCOM3,2\r\nCOM3,3\r\nCOM3,4\r\nCOM3,5\r\n");
    OnPollTick(model);
    // The window gets control back after the first send and brings itself up to date.
    clock_.Advance(kFirstSendMs);
    // Turns the fake timer on to match the step_enabled flag the poll handler set.
    step_timer.Reflect(model.timers.step_enabled);
    // Clamped rows show 200 in the field from now on; the others keep the typed text, "500ms"
    // included.
    EXPECT_EQ(model.typed.send_interval, row.interval_after_start);

    // A step is seen by its counters (port 3 is unavailable: no device needed); its time is when
    // its tick was due, which is when it woke less the jitter it was given.
    std::vector<std::int64_t> spacings;
    std::int64_t last_step_us = 0;
    for (std::size_t tick = 0; tick < 100 && model.timers.step_enabled; ++tick) {
      const auto counters = std::pair(model.job.step_count, model.job.pass_count);
      const std::uint64_t late_us = kTickLateUs[tick % std::size(kTickLateUs)];
      step_timer.Tick(late_us);
      // A tick that changes neither counter was not due.
      if (counters == std::pair(model.job.step_count, model.job.pass_count)) continue;
      // Subtracting the lateness gives when the tick was due, so jitter cannot shift a measured
      // spacing.
      const std::int64_t step_us = since_start_us() - static_cast<std::int64_t>(late_us);
      // Integer division leaves whole milliseconds.
      spacings.push_back((step_us - last_step_us) / 1000);
      last_step_us = step_us;
    }
    EXPECT_EQ(spacings, row.spacings);
    EXPECT_FALSE(model.timers.step_enabled) << "the job completed";
  }
}

TEST_F(RunControlTest, AStepThatOutlastsTheIntervalIsFollowedByOneOnTheTickAfterIt) {
  model_.typed.send_interval = "300";
  const tamarind::Tick start = clock_.now;
  std::vector<tamarind::Tick> steps_at;  // ms after the start
  // The first due step takes a second (a slow port): the timer drops the ticks it missed, as the
  // window's timer does, and the core counts them all the same.
  FakeStepTimer step_timer(clock_, [&] {
    const tamarind::Tick woke = clock_.now - start;
    const std::int32_t steps = model_.job.step_count;
    OnStepTick(model_);
    if (model_.job.step_count == steps) return;
    steps_at.push_back(woke);
    // Only the first step is slow: the clock moves a second on inside it.
    if (steps_at.size() == 1) clock_.Advance(1000);
  });
  model_.timers.step_switch = &step_timer;
  WriteFile("TxData.txt", "COM3,1\r\nCOM3,2\r\nCOM3,3\r\n");
  OnPollTick(model_);
  for (int tick = 0; tick < 100 && model_.timers.step_enabled; ++tick) step_timer.Tick();
  // 400 is the first tick past 300 ms; the slow step ends at 1400, where the next tick is already
  // past the interval and steps at once; the third comes 400 ms later at 1800.
  EXPECT_EQ(steps_at, (std::vector<tamarind::Tick>{400, 1400, 1800}));
}

struct RepeatRow {
  const char* name;
  const char* repeat_count;
  long long passes;
};

TEST_F(RunControlTest, TheRepeatCountDecidesHowManyPassesRun) {
  // Only the leading number counts: empty, negative and unreadable text mean one pass, and " 1x"
  // reads as 1, making two.
  const RepeatRow rows[] = {
      {"0: one pass", "0", 1},   {"2: three passes", "2", 3}, {"empty: one pass", "", 1},
      {"-1: one pass", "-1", 1}, {"abc: one pass", "abc", 1}, {" 1x: two passes", " 1x", 2},
  };
  PtyDevice& device = Attach(3);
  model_.typed.send_interval = "200";
  for (const RepeatRow& row : rows) {
    model_.typed.repeat_count = row.repeat_count;
    Poll("COM3,p");
    RunUntilIdle();
    std::vector<long long> passes;
    for (const std::string& line : LinesOf(model_.records.lines))
      passes.push_back(ParseRecord(line).pass);
    std::vector<long long> expected;
    for (long long pass = 1; pass <= row.passes; ++pass) expected.push_back(pass);
    EXPECT_EQ(passes, expected) << row.name;
    // One 'p' reaches the device per pass.
    EXPECT_EQ(device.Read(static_cast<std::size_t>(row.passes)),
              std::string(static_cast<std::size_t>(row.passes), 'p'))
        << row.name;
  }
}

TEST_F(RunControlTest, TheRepeatCountIsReadAtEachPassEnd) {
  Attach(3);
  model_.typed.send_interval = "200";
  model_.typed.repeat_count = "0";
  Poll("COM3,p");
  // The new count is read when the first pass ends, so two more passes follow: three records in
  // all.
  model_.typed.repeat_count = "2";  // edited while the first pass runs
  RunUntilIdle();
  EXPECT_EQ(model_.records.lines.Count(), 3u);

  model_.typed.repeat_count = "5";
  Poll("COM3,p");
  // Three ticks at interval 200 bring the first due step, which ends the one-line first pass.
  for (int tick = 0; tick < 3; ++tick) Tick();  // the first pass ends
  ASSERT_EQ(model_.job.pass_count, 1);
  // Lowered after pass 1 ended, the count is read again at the end of pass 2, so pass 2 is the
  // last.
  model_.typed.repeat_count = "1";
  RunUntilIdle();
  EXPECT_EQ(ParseRecord(model_.records.lines.WholeLine(model_.records.lines.Count() - 1)).pass, 2);
}

TEST_F(RunControlTest, AHugeRepeatCountDoesNotWrapToOnePass) {
  Attach(3);
  model_.typed.send_interval = "200";
  // The largest int: adding the first pass to it must not overflow.
  model_.typed.repeat_count = "2147483647";
  Poll("COM3,p");
  for (int tick = 0; tick < 30; ++tick) Tick();
  EXPECT_TRUE(model_.timers.step_enabled);
  // Each one-line pass takes three ticks, so 30 ticks give ten passes with the job still running.
  EXPECT_EQ(model_.job.pass_count, 10);
}

TEST_F(RunControlTest, AJobForAnUnavailablePortCompletesAndEmptiesTheJobFile) {
  // COM4 has no device attached, so each line is used up unsent and no record is made.
  Poll("COM4,nobody there\r\n");
  EXPECT_TRUE(model_.timers.step_enabled);
  RunUntilIdle();
  ExpectIdle(model_);
  EXPECT_TRUE(model_.records.lines.Empty());
  EXPECT_EQ(ReadFile("TxData.txt"), "");
  // The log still gets the empty line that ends a job.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "\r\n");
}

TEST_F(RunControlTest, AFailedOpenLeavesARecordWithAnEmptyAnswerAndIsTriedAgain) {
  PtyDevice& device = Attach(3);
  // Points COM3 at a path that does not exist, so the open on the poll tick fails.
  MapTo(3, "/nonexistent/tamarind-device");
  model_.typed.send_interval = "200";
  Poll("COM3,first\r\nCOM3,second\r\n");
  EXPECT_TRUE(model_.ports.Slot(3).handle.IsNoPort());
  MapTo(3, device.path());  // the device is back
  for (int tick = 0; tick < 3; ++tick) Tick();
  // The failed line still gets a record, with an empty answer; 12:34:56 is the test clock's time
  // of day.
  EXPECT_EQ(LinesOf(model_.records.lines), std::vector<std::string>{"12:34:56,COM3,first,,1,1"});
  // The next line opens the port again and is sent.
  EXPECT_EQ(device.Read(6), "second");
  RunUntilIdle();
}

TEST_F(RunControlTest, LinesWithoutMarkersStartNoJobAndLeaveTheFileAlone) {
  model_.records.lines.Append("a record of the last job");
  // None of these lines starts with a marker the engine accepts, lower-case com3 and COM31
  // included.
  Poll("hello\r\ncom3,x\r\nCOM31,y\r\n");
  ExpectIdle(model_);
  EXPECT_EQ(ReadFile("TxData.txt"), "hello\r\ncom3,x\r\nCOM31,y\r\n");
  EXPECT_EQ(LinesOf(model_.records.lines), std::vector<std::string>{"a record of the last job"});
  // The log file is never created.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "<missing>");
}

TEST_F(RunControlTest, AJobFileStillBeingWrittenIsNotRunUntilItsWriterCloses) {
  PtyDevice& device = Attach(3);
  WriteFile("TxData.txt", "COM3,half");
  {
    // While another process has the file open for writing, the poll tick throws FileError instead
    // of running a half-written job, and nothing is queued.
    FileWriterProcess writer("TxData.txt");
    EXPECT_THROW(OnPollTick(model_), FileError);
    ExpectIdle(model_);
    EXPECT_TRUE(model_.job.Queue(3).Empty());
  }
  // Once the writer has closed, the next poll runs the job.
  OnPollTick(model_);
  EXPECT_TRUE(model_.timers.step_enabled);
  EXPECT_EQ(device.Read(4), "half");
}

TEST_F(RunControlTest, ALogFailureIsRaisedInEachJobThatMeetsItAndClearedWhenTheLogIsWritten) {
  Attach(3);
  model_.typed.send_interval = "200";
  const std::string why = "Cannot write the receive log RxDataLog.txt: Is a directory";
  const auto run_job = [this] {
    Poll("COM3,a\r\nCOM3,b\r\n");  // two records and the empty line at the end
    RunUntilIdle();
    EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job went on to its end";
  };

  // A directory in the log's place makes every write to it fail.
  std::filesystem::create_directory("RxDataLog.txt");
  run_job();
  EXPECT_EQ(model_.log.problem, why);
  // Raised once per job, though both records and the end line failed to write.
  EXPECT_EQ(model_.log.times_raised, 1u) << "once within the job, not at each of its lines";

  std::filesystem::remove("RxDataLog.txt");
  run_job();
  // A good write clears the problem without raising anything.
  EXPECT_EQ(model_.log.problem, "") << "written again: the window clears its mark";
  EXPECT_EQ(model_.log.times_raised, 1u);

  // Keeps job 2's good log aside for the final check.
  std::filesystem::rename("RxDataLog.txt", "RxDataLog-job2.txt");
  std::filesystem::create_directory("RxDataLog.txt");
  run_job();
  EXPECT_EQ(model_.log.problem, why);
  EXPECT_EQ(model_.log.times_raised, 2u) << "job 3 meets it again";
  run_job();
  EXPECT_EQ(model_.log.times_raised, 3u) << "and job 4, though the log never recovered";
  EXPECT_EQ(model_.log.raised, why);
  // The device never answered, so both records have empty answers.
  EXPECT_EQ(ReadFile("RxDataLog-job2.txt"), "12:34:56,COM3,a,,1,1\r\n12:34:56,COM3,b,,2,1\r\n\r\n");
}

TEST_F(RunControlTest, TheTimersDoNothingInTheWrongMode) {
  Attach(3);
  // A step tick while idle starts nothing.
  OnStepTick(model_);
  ExpectIdle(model_);
  Poll("COM3,a\r\nCOM3,b\r\n");
  WriteFile("TxData.txt", "COM3,other");
  OnPollTick(model_);
  // The job queued two lines and sent one, so one remains; the new file's line was not added.
  EXPECT_EQ(model_.job.Queue(3).Count(), 1u) << "a poll tick during a job starts nothing";
  RunUntilIdle();
}

// Runs `work` in a child process that may make no system call but reading the clock and exiting:
// any other ends it with SIGSYS. Returns the child's wait status; `work` says 0 when it is
// content.
int RunWithoutSystemCalls(const std::function<int()>& work) {
  // The filter goes in a forked child, since once installed it cannot be removed and would bind
  // the test process for good.
  const pid_t child = ::fork();
  if (child == 0) {
    const int allowed[] = {SYS_clock_gettime, SYS_gettimeofday, SYS_exit_group};
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const int call : allowed) {
      // On a match, fall through to the allow; otherwise skip it and test the next number.
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    // Any call not listed kills the whole child, which the parent sees as death by SIGSYS.
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // no_new_privs lets an unprivileged process install a filter; if either step fails the child
    // exits with 99, a non-zero status.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
      ::_exit(99);
    }
    ::syscall(SYS_exit_group, work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The raw wait status, for the caller to read with the W macros.
  return status;
}

TEST_F(RunControlTest, AStepTickThatIsNotDueMakesNoSystemCall) {
  for (const int number : {1, 2, 3}) Attach(number);
  // By the timing table's rule the first step, more than 1000 ms on, falls on the eleventh tick,
  // so nine ticks stay short of it.
  model_.typed.send_interval = "1000";
  Poll("COM1,a\r\nCOM2,b\r\nCOM3,c\r\nCOM1,d\r\n");
  ASSERT_TRUE(model_.timers.step_enabled);

  const int quiet = RunWithoutSystemCalls([this] {
    for (int tick = 1; tick <= 9; ++tick) Tick();
    // 0 only if no step ran and no record was made; a forbidden call kills the child before it
    // returns.
    return model_.job.step_count == 0 && model_.records.lines.Empty() ? 0 : 1;
  });
  // A normal exit proves the nine ticks made only clock reads.
  ASSERT_TRUE(WIFEXITED(quiet)) << "a tick that is not due made a system call (signal "
                                << (WIFSIGNALED(quiet) ? WTERMSIG(quiet) : 0) << ")";
  EXPECT_EQ(WEXITSTATUS(quiet), 0) << "nothing runs before the step is due";

  // The same watch catches a due step, which reads, logs and writes.
  const int due = RunWithoutSystemCalls([this] {
    for (int tick = 1; tick <= 11; ++tick) Tick();
    return 0;
  });
  // The due step makes a call outside the list, and the filter kills the child with SIGSYS.
  EXPECT_TRUE(WIFSIGNALED(due) && WTERMSIG(due) == SIGSYS);
}

}  // namespace
}  // namespace tamarind
