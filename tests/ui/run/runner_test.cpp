// The runner as a front end, on the fake clock: what it says on standard output, the status it
// ends with, and the close sequence at a stop request, with a device played by a pseudo-terminal.
#include "ui/run/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_control.h"
#include "testing/fake_clock.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::ReadFile;
using testing::WriteFile;

// The loop's waits on the fake clock: a wait moves the clock to its deadline and lets the device
// answer; a stop request comes at the first wait at or past `stop_at`.
class FakeClockWaiting final : public Waiting {
 public:
  explicit FakeClockWaiting(testing::FakeClock& clock) : clock_(clock) {}

  std::function<void()> at_wake = [] {};
  std::optional<Tick> stop_at;

  PeriodicTimer::Time Now() const override { return PeriodicTimer::Time(milliseconds(clock_.now)); }
  Woke WaitUntil(PeriodicTimer::Time deadline) override {
    const auto to = std::chrono::duration_cast<milliseconds>(deadline.time_since_epoch());
    clock_.now = std::max(clock_.now, static_cast<Tick>(to.count()));
    if (stop_at && clock_.now >= *stop_at) {
      stop_at.reset();
      return Woke::StopRequested;
    }
    at_wake();
    return Woke::AtDeadline;
  }

 private:
  testing::FakeClock& clock_;
};

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    testing::WritePortMap({{2, device_.path()}});
    WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0"));
    model_.clock = &clock_;
    // The device answers each step's line with ERROR, once the line is there.
    waiting_.at_wake = [this] {
      const std::pair step(model_.job.pass_count, model_.job.step_count);
      if (!model_.timers.step_enabled || answered_ == step) return;
      answered_ = step;
      device_.Read(1);
      device_.Write("ERROR\r\n");
      device_.WaitUntilReadable();
    };
  }

  int Run(const ProgramOptions& options) {
    Runner runner(
        model_, waiting_, options, [this](std::string_view line) { said_.emplace_back(line); },
        [this](std::string_view line) { problems_.emplace_back(line); });
    return runner.Run();
  }

  testing::ScratchDir dir_;
  testing::PtyDevice device_;
  testing::FakeClock clock_;
  FakeClockWaiting waiting_{clock_};
  Model model_;
  std::vector<std::string> said_;
  std::vector<std::string> problems_;
  std::optional<std::pair<std::int32_t, std::int32_t>> answered_;
};

TEST_F(RunnerTest, SaysEachPortAndTheJobsStartAndEndAndExitsWithTheStatusOfItsChecks) {
  WriteFile("TxData.txt", "COM2,AT<0d>\r\n#expect OK\r\nCOM2,ATI<0d>\r\n");
  EXPECT_EQ(Run({.exit_after_job = true, .help = false, .junit_path = "", .records_path = ""}),
            kExitCheckFailed);

  ASSERT_EQ(said_.size(), 32u) << ::testing::PrintToString(said_);
  EXPECT_EQ(said_[0], "COM1: no device in the port map");
  EXPECT_EQ(said_[1], "COM2 → " + device_.path() + ": available");
  EXPECT_EQ(said_[30], "job 1 started");
  EXPECT_EQ(said_[31], "job 1 ended: 1 checked, 0 passed, 1 failed");
  EXPECT_EQ(ReadFile("TxData.txt"), "");
  EXPECT_TRUE(problems_.empty()) << ::testing::PrintToString(problems_);
}

TEST_F(RunnerTest, AStopRequestInTheMiddleOfAJobRunsTheCloseSequence) {
  WriteFile("TxData.txt", "COM2,AT<0d>\r\nCOM2,AT<0d>\r\nCOM2,AT<0d>\r\n");
  WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0") + "line 33\r\n");
  waiting_.stop_at = 3500;  // the job started at the poll at 3000
  EXPECT_EQ(Run({.exit_after_job = true, .help = false, .junit_path = "", .records_path = ""}),
            kExitJobNotRun);

  EXPECT_EQ(said_.back(), "job 1 started");
  EXPECT_EQ(ReadFile("Tamarindinf.txt"), testing::SettingsText("200", "0")) << "saved at the close";
  EXPECT_EQ(ReadFile("TxData.txt"), "COM2,AT<0d>\r\nCOM2,AT<0d>\r\nCOM2,AT<0d>\r\n");
}

// The clock of a start-up that takes a while, as one with ports on other machines that do not
// answer waits out their connection bound: the start-up header, its last step, comes `takes`
// milliseconds after the start. Notes when the job started (it reads the locale's time style then).
class SlowStartClock final : public Clock {
 public:
  SlowStartClock(testing::FakeClock& clock, Tick takes) : clock_(clock), takes_(takes) {}

  mutable std::optional<Tick> job_started_at;

  Tick TickCount() const override { return clock_.TickCount(); }
  TimeStyle LocalTimeStyle() const override {
    job_started_at = clock_.now;
    return clock_.LocalTimeStyle();
  }
  std::string TimeText(const TimeStyle& style) const override { return clock_.TimeText(style); }
  std::string DateText() const override {
    clock_.Advance(takes_);
    return clock_.DateText();
  }
  std::int64_t UtcMilliseconds() const override { return clock_.UtcMilliseconds(); }

 private:
  testing::FakeClock& clock_;
  Tick takes_;
};

TEST_F(RunnerTest, TheFirstPollComesAPollPeriodAfterTheStartHoweverLongTheStartUpTakes) {
  SlowStartClock slow_start(clock_, 2000);
  model_.clock = &slow_start;
  WriteFile("TxData.txt", "COM2,AT<0d>\r\n");
  EXPECT_EQ(Run({.exit_after_job = true, .help = false, .junit_path = "", .records_path = ""}),
            kExitChecksPassed);
  EXPECT_EQ(slow_start.job_started_at, Tick{kPollPeriodMs})
      << "the poll timer counts from the start, not from the end of the start-up";
}

}  // namespace
}  // namespace tamarind
