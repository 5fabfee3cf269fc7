// What a hostile device or file may cost the engine: a flooding device's answers are kept up to
// the cap and noted once per port and job, a step's read of it ends on time, the records box is
// bounded by bytes, and a job file is read only when it changed and only when it is not too large.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/escapes.h"
#include "engine/job.h"
#include "engine/receive_step.h"
#include "engine/run_control.h"
#include "engine/send_step.h"
#include "testing/engine_fixture.h"
#include "testing/flooding_device.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::FloodingDevice;

class FloodedPortTest : public testing::EngineTest {
 protected:
  FloodedPortTest() {
    MapTo(3, flood_.path());
    model_.ports.Slot(3).availability = Availability::Available;
  }
  ~FloodedPortTest() override { flood_.Stop(); }

  // Port 3 is sent its next line, so that it has a current line to answer.
  void Send(const std::string& line) {
    model_.job.Queue(3).Append(line);
    SendAllPorts(model_.ports, model_.job);
    ASSERT_TRUE(model_.job.CurrentSent(3));
  }
  void Receive(const Clock& clock) {
    ReceiveAllPorts(model_.ports, model_.job, clock, model_.records, model_.log, model_.checks,
                    model_.reports);
  }
  // The answer of the newest record, as the bytes it stands for.
  std::string LastAnswer() const {
    const LineList& lines = model_.records.lines;
    const testing::Record record = testing::ParseRecord(lines.WholeLine(lines.Count() - 1));
    const std::string prefix = "COM3,x,";
    EXPECT_TRUE(record.line_and_answer.starts_with(prefix));
    return DecodeEscapes(std::string_view(record.line_and_answer).substr(prefix.size()));
  }

  FloodingDevice flood_;
};

// Steps of a job against a device that floods three times the cap: the first answer that passes the
// cap is recorded as exactly its first 4 MiB (the bytes the device sent from where that step's read
// began) and noted with its size, step and pass; later answers past the cap leave that note as it
// is (it is said once per port and job), and a new job forgets it.
TEST_F(FloodedPortTest, AnAnswerPastTheCapIsKeptToItAndNotedOncePerJob) {
  flood_.Flood(3 * std::uint64_t{kAnswerKeptBytes});
  std::uint64_t offset = 0;  // of the flood, where the next step's read begins
  std::int64_t capped_step = 0;
  for (int step = 1; step <= 40 && capped_step == 0; ++step) {
    Send("COM3,x");
    ASSERT_TRUE(flood_.WaitUntilFull());
    // Time enough for a whole answer: a clock that does not move.
    Receive(clock_);
    model_.job.step_count += 1;
    const std::string answer = LastAnswer();
    const PortLongAnswer& noted = model_.ports.Slot(3).long_answer;
    if (noted.bytes == 0) {
      ASSERT_LT(answer.size(), kAnswerKeptBytes);
      offset += answer.size();
      continue;
    }
    capped_step = step;
    ASSERT_EQ(answer.size(), kAnswerKeptBytes);
    EXPECT_TRUE(answer == FloodingDevice::FloodBytes(offset, kAnswerKeptBytes))
        << "the kept answer is not the first bytes of its step";
    EXPECT_GT(noted.bytes, kAnswerKeptBytes);
    EXPECT_EQ(noted.step, step);
    EXPECT_EQ(noted.pass, 1);
  }
  ASSERT_NE(capped_step, 0) << "no step's answer passed the cap";

  const PortLongAnswer first = model_.ports.Slot(3).long_answer;
  ASSERT_TRUE(flood_.WaitUntilWritten());
  flood_.Flood(2 * std::uint64_t{kAnswerKeptBytes});
  for (int more = 0; more < 3; ++more) {
    Send("COM3,x");
    Receive(clock_);
    model_.job.step_count += 1;
    EXPECT_EQ(model_.ports.Slot(3).long_answer.step, first.step) << "noted again";
    EXPECT_LE(LastAnswer().size(), kAnswerKeptBytes);
  }
  ForgetLosses(model_.ports);
  EXPECT_EQ(model_.ports.Slot(3).long_answer.bytes, 0u) << "a new job notes it afresh";
}

// The step's read of a device that never stops ends when the step's share of time is up on the
// clock the engine is given (one that moves a millisecond at every look), and the step records
// what it read by then.
TEST_F(FloodedPortTest, AStepAgainstADeviceThatNeverStopsEndsOnTime) {
  flood_.Flood();
  const testing::LookingClock clock(clock_, 5000);
  for (int step = 0; step < 3; ++step) {
    Send("COM3,x");
    ASSERT_TRUE(flood_.WaitUntilFull());
    const tamarind::Tick started = clock.Peek();
    Receive(clock);
    // The step's read, and the few looks at the clock the step takes besides.
    EXPECT_LE(static_cast<tamarind::Tick>(clock.Peek() - started), kStepReadMs + 10)
        << "step " << step;
    EXPECT_FALSE(LastAnswer().empty());
  }
}

TEST(RecordsBoxBytesTest, KeepsAtMostItsBytesDroppingTheOldestButNeverTheNewest) {
  JobRecords records;
  const std::string big(12u << 20, 'a');  // a record of a long answer, as escaped
  for (int i = 0; i < 5; ++i) ShowRecords(records, big + std::to_string(i));
  EXPECT_LE(records.bytes, kRecordsShownBytesAtMost);
  ASSERT_EQ(records.lines.Count(), 2u);
  EXPECT_EQ(records.lines.WholeLine(1), big + "4");
  EXPECT_EQ(records.added, 5u);
  // The byte count is what the box holds: each record with its line end.
  EXPECT_EQ(records.bytes, 2 * (big.size() + 1 + 2));

  const std::string huge(kRecordsShownBytesAtMost + 1, 'b');
  ShowRecords(records, huge);
  ASSERT_EQ(records.lines.Count(), 1u) << "the newest record stays, whatever its size";
  ShowRecords(records, "short");
  EXPECT_EQ(records.lines.Count(), 1u);
  EXPECT_EQ(records.lines.WholeLine(0), "short");
  EXPECT_EQ(records.bytes, 7u);
  ClearRecords(records);
  EXPECT_EQ(records.bytes, 0u);
}

// Counts the opens of the job file from now on, as the kernel reports them: a read needs one, a
// look at the file's status none.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  ~OpenWatch() { ::close(fd_); }
  int Opens() const {
    int opens = 0;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
      const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
      if (length <= 0) return opens;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

using JobFileBudgetTest = testing::EngineTest;

// A job file with nothing to run is read once; the polls that find it as it is open it no more.
// Once it changes it is read again, and its job runs.
TEST_F(JobFileBudgetTest, AFileThatDidNotChangeIsNotReadAgain) {
  Attach(3);
  testing::WriteFile("TxData.txt", "no marker on this line\r\nnor on this one\r\n");
  OnPollTick(model_);
  EXPECT_FALSE(model_.timers.step_enabled);
  const OpenWatch watch("TxData.txt");
  for (int poll = 0; poll < 5; ++poll) OnPollTick(model_);
  EXPECT_EQ(watch.Opens(), 0) << "an unchanged job file was opened again";
  EXPECT_FALSE(model_.timers.step_enabled);

  testing::WriteFile("TxData.txt", "COM3,go\r\n");
  const OpenWatch after("TxData.txt");
  OnPollTick(model_);
  EXPECT_GT(after.Opens(), 0);
  EXPECT_TRUE(model_.timers.step_enabled) << "the changed file's job did not start";
}

// A job file over the limit (a sparse one, so that the test writes nothing) is never opened for
// reading, and is noted as too large with its size; a change of it is noted anew, and once it is
// small again its job runs.
TEST_F(JobFileBudgetTest, AFileTooLargeIsRefusedUnreadOncePerChange) {
  Attach(3);
  const auto sparse = [](std::uintmax_t size) {
    { std::ofstream("TxData.txt", std::ios::binary | std::ios::trunc) << "COM3,x\r\n"; }
    std::filesystem::resize_file("TxData.txt", size);
  };
  sparse(JobFile::kMostBytes + 1);
  const OpenWatch watch("TxData.txt");
  OnPollTick(model_);
  OnPollTick(model_);
  EXPECT_EQ(watch.Opens(), 0) << "a job file over the limit was opened";
  ASSERT_TRUE(model_.job.file.TooLarge());
  EXPECT_EQ(model_.job.file.TooLarge()->size, JobFile::kMostBytes + 1);
  EXPECT_FALSE(model_.timers.step_enabled);

  sparse(std::uintmax_t{1} << 40);  // a terabyte
  const OpenWatch changed("TxData.txt");
  OnPollTick(model_);
  ASSERT_TRUE(model_.job.file.TooLarge());
  EXPECT_EQ(model_.job.file.TooLarge()->size, std::uint64_t{1} << 40);
  EXPECT_EQ(changed.Opens(), 0);

  testing::WriteFile("TxData.txt", "COM3,x\r\n");
  OnPollTick(model_);
  EXPECT_FALSE(model_.job.file.TooLarge());
  EXPECT_TRUE(model_.timers.step_enabled);
}

}  // namespace
}  // namespace tamarind
