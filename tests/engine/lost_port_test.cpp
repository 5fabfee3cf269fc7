// A device that goes away in the middle of a job, on real pseudo-terminals: its side is closed and
// its link removed as when an adapter is pulled out, and a new pseudo-terminal is put behind the
// same link when it comes back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/escapes.h"
#include "engine/run_control.h"
#include "engine/send_step.h"
#include "engine/verdict_file.h"
#include "ports/linux/uucp_lock.h"
#include "testing/engine_fixture.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::CsvRows;
using testing::QuotedCsvRows;
using testing::ReadFile;

class LostPortTest : public testing::EngineTest {
 protected:
  LostPortTest() {
    std::filesystem::create_directory(lock_folder_);
    previous_lock_folder_ = uucp_lock::UseLockFolder(lock_folder_.string());
    model_.typed.send_interval = "200";
    model_.typed.repeat_count = "0";
  }
  ~LostPortTest() override {
    for (PortSlot& slot : model_.ports.slots) slot.handle = ClosePort(slot.handle);
    uucp_lock::UseLockFolder(previous_lock_folder_);
  }

  // Port `number` is reached through a link, as a by-id name, to a device that can be unplugged.
  void AttachLinked(int number) {
    MapTo(number, LinkOf(number).string());
    model_.ports.Slot(number).availability = Availability::Available;
    PlugIn(number);
  }
  // A new device behind the link, as a re-enumerated adapter.
  void PlugIn(int number) {
    devices_[number] = std::make_unique<testing::PtyDevice>();
    std::filesystem::remove(LinkOf(number));
    std::filesystem::create_symlink(devices_[number]->path(), LinkOf(number));
  }
  // The device's side closes and its link goes, as when an adapter is pulled out.
  void Unplug(int number) {
    devices_.at(number)->Vanish();
    devices_.erase(number);
    std::filesystem::remove(LinkOf(number));
  }
  std::filesystem::path LinkOf(int number) const {
    return dir_.path() / ("by-id-COM" + std::to_string(number));
  }

  // Runs the job in the job file's text to its end. After every due step (and after the first
  // send) `after_step` runs, then each plugged-in device whose current line was sent takes that
  // line whole, keeps it in received_, and answers "OK". `every_tick` runs after every tick.
  void Run(
      const std::string& job, const std::function<void()>& after_step = [] {},
      const std::function<void()>& every_tick = [] {}) {
    Poll(job);
    after_step();
    TakeAndAnswer();
    for (ticks_ = 0; ticks_ < 1000 && model_.timers.step_enabled;) {
      const auto before = std::make_pair(model_.job.step_count, model_.job.pass_count);
      Tick();
      ++ticks_;
      const bool due = before != std::make_pair(model_.job.step_count, model_.job.pass_count);
      if (due && model_.timers.step_enabled) {
        after_step();
        TakeAndAnswer();
      }
      every_tick();
    }
    ASSERT_FALSE(model_.timers.step_enabled) << "the job did not complete";
  }

  void TakeAndAnswer() {
    for (auto& [number, device] : devices_) {
      if (!model_.job.CurrentSent(number)) continue;
      const std::string& line = model_.job.CurrentLine(number);
      const std::string bytes = DecodeEscapes(line.substr(line.find(',') + 1));
      received_[number].push_back(device->Read(bytes.size()));
      Answer(number, "OK\r\n");
    }
  }

  std::vector<std::string> LockFiles() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(lock_folder_)) {
      names.push_back(file.path().filename().string());
    }
    return names;
  }

  // The records of port `name` in the receive log, as "answer,step,pass" after the line.
  std::vector<std::string> LoggedAnswers(const std::string& name) const {
    std::vector<std::string> answers;
    const std::string log = ReadFile("RxDataLog.txt");
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string record = log.substr(at, end - at);
      const std::size_t line = record.find(',' + name + ',');
      if (line == std::string::npos) continue;
      // "time,COMn,Lk<0d>,answer,step,pass": what follows the line's "<0d>,".
      answers.push_back(record.substr(record.find("<0d>,", line) + 5));
    }
    return answers;
  }

  // The verdict column of port `name`'s check rows, and its port row's counts.
  std::vector<std::string> Verdicts(const std::string& name) const {
    std::vector<std::string> verdicts;
    const std::optional<CsvRows> rows = QuotedCsvRows(ReadFile(kVerdictFileName));
    EXPECT_TRUE(rows);
    for (const auto& row : rows.value_or(CsvRows{})) {
      if (row[3] != name) continue;
      verdicts.push_back(row[0] == "check" ? row[7] : row[7] + " " + row[8] + "/" + row[9]);
    }
    return verdicts;
  }

  std::filesystem::path lock_folder_ = dir_.path() / "lock";
  std::string previous_lock_folder_;
  std::map<int, std::vector<std::string>> received_;  // each line a device took, in order
  int ticks_ = 0;
};

// "COM1,L1<0d>" … per port, each line followed by `expectation`.
std::string JobOf(const std::vector<int>& ports, int lines, const std::string& expectation) {
  std::string job;
  for (int line = 1; line <= lines; ++line) {
    for (const int port : ports) {
      job += "COM" + std::to_string(port) + ",L" + std::to_string(line) + "<0d>\r\n";
      job += expectation + "\r\n";
    }
  }
  return job;
}

std::vector<std::string> LinesSent(int from, int to) {
  std::vector<std::string> lines;
  for (int line = from; line <= to; ++line) lines.push_back("L" + std::to_string(line) + "\r");
  return lines;
}

TEST_F(LostPortTest, UnpluggedAfterStep3AndBackOneSecondLaterItRejoinsWithoutALineTwice) {
  Attach(1);
  AttachLinked(2);
  std::string old_pty;
  std::string lock_name;
  PortHandle old_handle = kNoPort;
  tamarind::Tick unplugged_at = 0;
  bool away = false;
  int back_at = 0;  // the step whose line is the first to find the new device
  Run(
      JobOf({1, 2}, 10, "#expect-not ERROR"),
      [&] {
        if (model_.job.step_count == 3 && old_pty.empty()) {
          // Gone before it takes its fourth line, with that line already written to it.
          old_pty = std::filesystem::read_symlink(LinkOf(2)).string();
          old_handle = model_.ports.Slot(2).handle;
          lock_name = "LCK.." + std::filesystem::path(old_pty).filename().string();
          ASSERT_TRUE(std::ranges::count(LockFiles(), lock_name) == 1) << lock_name;
          Unplug(2);
          unplugged_at = clock_.now;
          away = true;
        } else if (model_.job.step_count == 4 && model_.job.pass_count == 0) {
          // Within one step of the loss: its descriptor is closed and its lock file gone.
          EXPECT_TRUE(model_.ports.Slot(2).handle.IsNoPort());
          char target[256] = {};
          const std::string fd = "/proc/self/fd/" + std::to_string(old_handle.value);
          const ssize_t length = ::readlink(fd.c_str(), target, sizeof target - 1);
          EXPECT_TRUE(length < 0 || std::string(target) != old_pty) << "the dead descriptor";
          EXPECT_EQ(std::ranges::count(LockFiles(), lock_name), 0) << lock_name;
        }
      },
      [&] {
        if (away && clock_.now - unplugged_at >= 1000) {
          PlugIn(2);
          away = false;
          // The next due step records the line it could not send and sends the one after.
          back_at = model_.job.step_count + 2;
        }
      });

  ASSERT_GT(back_at, 5);
  const PortEvent lost{PortEvent::Kind::Lost, 2, 4, 1, "TIOCINQ: Input/output error (EIO)"};
  const PortEvent back{PortEvent::Kind::Back, 2, back_at, 1, ""};
  EXPECT_EQ(
      std::vector<PortEvent>(model_.ports.events.latest.begin(), model_.ports.events.latest.end()),
      (std::vector<PortEvent>{lost, back}));
  EXPECT_EQ(model_.ports.Slot(2).loss.steps_missed, back_at - 4);

  // The lines before and after went out exactly, once each; the steps between were used up.
  std::vector<std::string> expected = LinesSent(1, 3);
  for (const std::string& line : LinesSent(back_at, 10)) expected.push_back(line);
  EXPECT_EQ(received_[2], expected);
  EXPECT_EQ(received_[1], LinesSent(1, 10)) << "the other port never waited or missed a line";

  std::vector<std::string> answers;
  std::vector<std::string> verdicts;
  for (int step = 1; step <= 10; ++step) {
    const bool gone = step >= 4 && step < back_at;
    answers.push_back((gone ? "" : "OK<0d><0a>") + std::string(",") + std::to_string(step) + ",1");
    verdicts.push_back(gone ? "NOT SENT" : "PASS");
  }
  EXPECT_EQ(LoggedAnswers("COM2"), answers);
  verdicts.push_back("FAIL 10/" + std::to_string(10 - (back_at - 4)));
  EXPECT_EQ(Verdicts("COM2"), verdicts);
  EXPECT_EQ(Verdicts("COM1").back(), "PASS 10/10");
}

TEST_F(LostPortTest, ADeviceThatNeverComesBackLeavesTheJobOnTimeAndTheOther29PortsAlone) {
  for (int number = 1; number <= kPortCount; ++number) {
    if (number == 7) {
      AttachLinked(7);
    } else {
      Attach(number);
    }
  }
  std::vector<int> ports;
  for (int number = 1; number <= kPortCount; ++number) ports.push_back(number);
  Run(JobOf(ports, 6, "#expect OK"), [this] {
    if (model_.job.step_count == 2 && devices_.contains(7)) Unplug(7);
  });

  // Six steps, each due on the first tick more than 200 ms after the last: as without the loss.
  EXPECT_EQ(ticks_, 6 * 3);
  ASSERT_EQ(model_.ports.events.latest.size(), 1u);
  EXPECT_EQ(model_.ports.events.latest[0].step, 3);
  EXPECT_TRUE(model_.ports.Slot(7).loss.lost);
  EXPECT_EQ(model_.ports.Slot(7).loss.steps_missed, 4);
  for (int number = 1; number <= kPortCount; ++number) {
    if (number == 7) continue;
    EXPECT_EQ(received_[number], LinesSent(1, 6)) << number;
    EXPECT_EQ(Verdicts(PortName(number)).back(), "PASS 6/6") << number;
    EXPECT_FALSE(model_.ports.Slot(number).loss.lost) << number;
  }
  EXPECT_EQ(Verdicts("COM7"), (std::vector<std::string>{"PASS", "PASS", "NOT SENT", "NOT SENT",
                                                        "NOT SENT", "NOT SENT", "FAIL 6/2"}));
}

TEST_F(LostPortTest, AQuietPortIsNeverTakenForLost) {
  Attach(3);
  Poll(JobOf({3}, 5, "#expect OK"));
  const PortHandle handle = model_.ports.Slot(3).handle;
  // The device takes every line and never says a word.
  for (int ticks = 0; ticks < 100 && model_.timers.step_enabled; ++ticks) {
    Tick();
    if (model_.timers.step_enabled) {
      EXPECT_EQ(model_.ports.Slot(3).handle, handle);
    }
  }
  EXPECT_EQ(model_.ports.events.raised, 0u);
  EXPECT_EQ(Verdicts("COM3"),
            (std::vector<std::string>{"FAIL", "FAIL", "FAIL", "FAIL", "FAIL", "FAIL 5/0"}));
}

TEST_F(LostPortTest, ALossAtTheLastStepOfAPassIsFoundAgainAtTheFirstStepOfTheNext) {
  AttachLinked(2);
  model_.typed.repeat_count = "1";
  bool unplugged = false;
  bool away = false;
  Run(
      JobOf({2}, 3, "#expect OK"),
      [&] {
        // Gone with the pass's last line written to it, and back before the next step.
        if (model_.job.step_count == 2 && !unplugged) {
          Unplug(2);
          unplugged = away = true;
        }
      },
      [&] {
        if (!away) return;
        PlugIn(2);
        away = false;
      });

  EXPECT_EQ(
      std::vector<PortEvent>(model_.ports.events.latest.begin(), model_.ports.events.latest.end()),
      (std::vector<PortEvent>{{PortEvent::Kind::Lost, 2, 3, 1, "TIOCINQ: Input/output error (EIO)"},
                              {PortEvent::Kind::Back, 2, 1, 2, ""}}));
  std::vector<std::string> expected = LinesSent(1, 2);
  for (const std::string& line : LinesSent(1, 3)) expected.push_back(line);
  EXPECT_EQ(received_[2], expected);
  EXPECT_EQ(Verdicts("COM2"), (std::vector<std::string>{"PASS", "PASS", "NOT SENT", "PASS", "PASS",
                                                        "PASS", "FAIL 6/5"}));
}

TEST_F(LostPortTest, AWriteThatFindsTheDeviceGoneLosesThePortAndTheNextLineFindsItBack) {
  AttachLinked(3);
  model_.job.Queue(3).Append("COM3,one");
  model_.job.Queue(3).Append("COM3,two");
  model_.job.Queue(3).Append("COM3,three");
  SendAllPorts(model_.ports, model_.job);
  EXPECT_EQ(devices_.at(3)->Read(3), "one");
  Unplug(3);

  SendAllPorts(model_.ports, model_.job);
  const PortSlot& slot = model_.ports.Slot(3);
  EXPECT_TRUE(slot.handle.IsNoPort());
  EXPECT_TRUE(LockFiles().empty());
  EXPECT_FALSE(model_.job.CurrentSent(3));
  ASSERT_EQ(model_.ports.events.latest.size(), 1u);
  EXPECT_EQ(model_.ports.events.latest[0].reason, "write: Input/output error (EIO)");
  EXPECT_EQ(slot.loss.steps_missed, 1);

  PlugIn(3);
  SendAllPorts(model_.ports, model_.job);
  EXPECT_FALSE(slot.loss.lost);
  EXPECT_TRUE(model_.job.CurrentSent(3));
  EXPECT_EQ(devices_.at(3)->Read(5), "three");
  EXPECT_EQ(model_.ports.events.latest.back().kind, PortEvent::Kind::Back);
}

TEST_F(LostPortTest, APortAvailableAtTheProbeThatCannotBeOpenedForTheJobIsNotSent) {
  Attach(1);
  model_.ports.Slot(4).availability = Availability::Available;
  MapTo(4, (dir_.path() / "gone-since-the-probe").string());
  Run(JobOf({1, 4}, 2, "#expect-not ERROR"));
  EXPECT_EQ(Verdicts("COM4"), (std::vector<std::string>{"NOT SENT", "NOT SENT", "FAIL 2/0"}));
  EXPECT_EQ(LoggedAnswers("COM4"), (std::vector<std::string>{",1,1", ",2,1"}));
  EXPECT_EQ(model_.ports.events.raised, 0u) << "never opened is not lost";
}

}  // namespace
}  // namespace tamarind
