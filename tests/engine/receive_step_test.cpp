/*
 * Exercises ReceiveAllPorts, which runs after SendAllPorts. For each available port with a current
 * line, it reads what the device answered and builds a record of the form "time,line
 * text,answer,step+1,pass+1". Bytes in the answer are written in <hh> escape notation. The records
 * go both to model_.records for the screen and to RxDataLog.txt, which is opened, written and
 * closed once per step. A failed log write sets model_.log.problem and raises it once until a
 * write succeeds again.
 */
#include "engine/receive_step.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/receive_log.h"
#include "engine/send_step.h"
#include "testing/engine_fixture.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::LinesOf;
using testing::ReadFile;

class ReceiveStepTest : public EngineTest {
 protected:
  // Port 3 on a pty, with `line` sent, so that it has a current line and an open port.
  PortSlot& SentSlot(const std::string& line) {
    Attach(3);
    model_.job.Queue(3).Append(line);
    SendAllPorts(model_.ports, model_.job);
    // Reads one byte from the device's side of the pty.
    devices_.at(3)->Read(1);
    return model_.ports.Slot(3);
  }

  // Passes every part of the model that ReceiveAllPorts reads or updates.
  void Receive() {
    ReceiveAllPorts(model_.ports, model_.job, *model_.clock, model_.records, model_.log,
                    model_.checks, model_.reports);
  }
};

// Counts the opens, writes and closes of the receive log in the working folder from now on, as the
// kernel reports them.
class LogWatch {
 public:
  // Watches the working folder rather than the file itself, so events still arrive when the log is
  // created during the step. IN_NONBLOCK lets Read stop once the queue is empty.
  LogWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, ".", IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE), 0);
  }
  ~LogWatch() { ::close(fd_); }

  struct Counts {
    int opens = 0;
    int writes = 0;
    int closes = 0;
  };
  // Drains every queued event. When nothing is left, read returns -1 because of IN_NONBLOCK, and
  // the loop ends. Only events that name the receive log are counted.
  Counts Read() const {
    Counts counts;
    // Aligned so that each event can be cast in place; 64 KiB holds many events in one read.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
      const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
      if (length <= 0) return counts;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->len > 0 && std::string(event->name) == kReceiveLogFileName) {
          counts.opens += (event->mask & IN_OPEN) != 0;
          counts.writes += (event->mask & IN_MODIFY) != 0;
          counts.closes += (event->mask & IN_CLOSE_WRITE) != 0;
        }
        // Each event is its header followed by len bytes of name, so the offset advances by both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

TEST_F(ReceiveStepTest, AStepsRecordsGoToTheLogInOneOpenWriteAndCloseWithTheBytesOfOneAppendEach) {
  for (const int number : {1, 2, 5, 9}) {
    Attach(number);
    model_.job.Queue(number).Append("COM" + std::to_string(number) + ",AT<0d>,x");
  }
  // Port 9 has an open pty and a sent line but produces no record. Port 2 answers nothing and
  // still gets a record with an empty answer.
  model_.ports.Slot(9).availability = Availability::HeldByOther;  // its line leaves no record
  SendAllPorts(model_.ports, model_.job);
  Answer(1, "OK\r\n");
  // The 4000 bytes escape to 16 000 characters.
  Answer(5, std::string(4000, '\x01'));  // a record longer than a page of the file
  // With step_count at 6, each record shows step 7.
  model_.job.step_count = 6;

  const LogWatch watch;
  Receive();
  const LogWatch::Counts counts = watch.Read();
  EXPECT_EQ(counts.opens, 1);
  EXPECT_EQ(counts.writes, 1);
  EXPECT_EQ(counts.closes, 1);

  std::string escaped;
  for (int i = 0; i < 4000; ++i) escaped += "<01>";
  // Everything in the line after the port name, including its commas, is kept, so "AT<0d>,x"
  // appears whole before the answer.
  const std::vector<std::string> records = {
      "12:34:56,COM1,AT<0d>,x,OK<0d><0a>,7,1",
      "12:34:56,COM2,AT<0d>,x,,7,1",
      "12:34:56,COM5,AT<0d>,x," + escaped + ",7,1",
  };
  EXPECT_EQ(LinesOf(model_.records.lines), records);
  // The file from one step is compared with a file built from separate appends, so writing a
  // step's records together must produce the same bytes.
  const std::string step_log = ReadFile("RxDataLog.txt");
  std::filesystem::remove("RxDataLog.txt");
  for (const std::string& record : records) ASSERT_TRUE(AppendLog(record).ok);
  EXPECT_EQ(step_log, ReadFile("RxDataLog.txt")) << "as thirty appends of one record each";
}

TEST_F(ReceiveStepTest, TheAnswerIsRecordedInEscapesInTheLogAndOnScreen) {
  SentSlot("COM3,ATZ<0d>");
  Answer(3, "OK\r\n");
  Receive();
  const std::string record = "12:34:56,COM3,ATZ<0d>,OK<0d><0a>,1,1";
  EXPECT_EQ(ReadFile("RxDataLog.txt"), record + "\r\n");
  EXPECT_EQ(LinesOf(model_.records.lines), std::vector<std::string>{record});
}

TEST_F(ReceiveStepTest, NoAnswerStillMakesARecordWithAnEmptyAnswer) {
  SentSlot("COM3,ATZ<0d>");
  // The clock's time text is copied as given. With step_count 4 and pass_count 1, the record ends
  // in "5,2".
  clock_.time_text = "9:05:01 PM";
  model_.job.step_count = 4;
  model_.job.pass_count = 1;
  Receive();
  EXPECT_EQ(LinesOf(model_.records.lines),
            std::vector<std::string>{"9:05:01 PM,COM3,ATZ<0d>,,5,2"});
}

TEST_F(ReceiveStepTest, AShiftJisAnswerIsOneEscapePerByte) {
  SentSlot("COM3,x");
  // Bytes are not decoded as characters: each byte above 0x7f becomes its own <hh>.
  Answer(3, "\x82\xa0");
  Receive();
  EXPECT_EQ(LinesOf(model_.records.lines),
            std::vector<std::string>{"12:34:56,COM3,x,<82><a0>,1,1"});
}

TEST_F(ReceiveStepTest, ALongAnswerIsRecordedWhole) {
  SentSlot("COM3,x");
  // 3000 control bytes escape to 12 000 characters, more than any fixed record buffer would hold.
  const std::string answer(3000, '\x01');
  Answer(3, answer);
  Receive();
  std::string escaped;
  for (std::size_t i = 0; i < answer.size(); ++i) escaped += "<01>";
  const std::string record = "12:34:56,COM3,x," + escaped + ",1,1";
  // WholeLine returns the record unshortened, and the same text reaches the file.
  ASSERT_EQ(model_.records.lines.Count(), 1u);
  EXPECT_EQ(model_.records.lines.WholeLine(0), record);
  EXPECT_EQ(ReadFile("RxDataLog.txt"), record + "\r\n");
}

TEST_F(ReceiveStepTest, AnUnavailablePortOrOneWithoutACurrentLineIsSkipped) {
  PortSlot& slot = SentSlot("COM3,x");
  Answer(3, "kept for later");
  // OpenFailed makes the first Receive skip port 3. The second Receive skips it because its
  // current line is empty.
  slot.availability = Availability::OpenFailed;
  Receive();
  slot.availability = Availability::Available;
  model_.job.CurrentLine(3).clear();
  Receive();
  EXPECT_TRUE(model_.records.lines.Empty());
  // The ReadFile helper returns "<missing>" here, so neither skipped step created the log.
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "<missing>");

  model_.job.CurrentLine(3) = "COM3,x";
  // With the line restored, the answer is still waiting on the pty and is read now.
  Receive();
  EXPECT_EQ(LinesOf(model_.records.lines),
            std::vector<std::string>{"12:34:56,COM3,x,kept for later,1,1"})
      << "the skipped steps did not read the answer away";
}

TEST_F(ReceiveStepTest, AFailedLogWriteIsRaisedOnceInAJobAndClearedByTheNextGoodWrite) {
  SentSlot("COM3,x");
  const std::string why = "Cannot write the receive log RxDataLog.txt: Is a directory";
  // A folder at the log's name makes every append fail until it is removed.
  std::filesystem::create_directory("RxDataLog.txt");
  Receive();
  Receive();
  EXPECT_EQ(model_.log.problem, why);
  EXPECT_EQ(model_.log.raised, why);
  // Both records failed to reach the file, but the problem is raised only once.
  EXPECT_EQ(model_.log.times_raised, 1u) << "raised once, not at every record";
  EXPECT_EQ(model_.records.lines.Count(), 2u) << "the records are still shown";

  std::filesystem::remove("RxDataLog.txt");
  // The successful write clears problem but leaves times_raised at 1. Only this third record is in
  // the file, because the first two were never written.
  Receive();
  EXPECT_EQ(model_.log.problem, "") << "the log is written again";
  EXPECT_EQ(model_.log.times_raised, 1u);
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "12:34:56,COM3,x,,1,1\r\n");
}

}  // namespace
}  // namespace tamarind
