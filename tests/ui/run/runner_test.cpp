// The runner as a front end, on the fake clock: what it says on standard output, the status it
// ends with, and the close sequence at a stop request, with a device played by a pseudo-terminal.
#include "ui/run/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/run_control.h"
#include "testing/fake_clock.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"
#include "ui/job_wait.h"
#include "ui/run/console_lines.h"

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

TEST_F(RunnerTest, APortMappedToAPersonsTerminalIsSaidUnavailableWithWhoseItIs) {
  testing::PtyDevice terminal;
  const testing::HoldingProcess login_shell([&terminal] {
    return ::setsid() > 0 && ::ioctl(terminal.slave_fd(), TIOCSCTTY, 0) == 0 &&
           testing::NameThisProcess("bash");
  });
  testing::WritePortMap(
      {{1, "/dev/tty"}, {2, device_.path()}, {3, "/dev/tty1"}, {4, terminal.path()}});
  WriteFile("TxData.txt", "COM2,AT<0d>\r\n");
  EXPECT_EQ(Run({.exit_after_job = true, .help = false, .junit_path = "", .records_path = ""}),
            kExitChecksPassed);

  ASSERT_GE(said_.size(), 4u) << ::testing::PrintToString(said_);
  EXPECT_EQ(said_[0], "COM1 → /dev/tty: the terminal of whoever runs the program");
  EXPECT_EQ(said_[1], "COM2 → " + device_.path() + ": available");
  EXPECT_EQ(said_[2], "COM3 → /dev/tty1: a virtual console");
  EXPECT_EQ(said_[3], "COM4 → " + terminal.path() +
                          ": the terminal of a login session (bash, pid " +
                          std::to_string(login_shell.pid()) + ")");
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job ran on the port that is a device";
}

// --exit-after-job, and a wait limit (0: none).
ProgramOptions ExitAfterJob(std::int64_t wait_limit_seconds = 0) {
  ProgramOptions options;
  options.exit_after_job = true;
  options.wait_limit_seconds = wait_limit_seconds;
  return options;
}

TEST_F(RunnerTest, SaysTheProgressAtEachPassEndAndEveryTenSecondsBetween) {
  // Forty steps at 300 ms make a pass of 12 s: one line 10 s into it, one at its end.
  std::string job;
  for (int line = 0; line < 40; ++line) job += "COM2,AT<0d>\r\n#expect OK\r\n";
  WriteFile("TxData.txt", job);
  struct Said {
    std::string line;
    Tick at;
    std::int64_t step;  // the step under way then
  };
  std::vector<Said> progress;
  std::optional<Tick> started;
  Runner runner(
      model_, waiting_, ExitAfterJob(),
      [&](std::string_view line) {
        said_.emplace_back(line);
        if (line == "job 1 started") started = clock_.now;
      },
      [this](std::string_view line) { problems_.emplace_back(line); });
  runner.ShowProgress(
      [&](std::string_view line) {
        progress.push_back({std::string(line), clock_.now, model_.job.step_count + 1});
      },
      false);
  EXPECT_EQ(runner.Run(), kExitCheckFailed);

  ASSERT_TRUE(started);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_GE(progress[0].at - *started, 10000u);
  EXPECT_LT(progress[0].at - *started, 10300u) << "at the first step 10 s into the job";
  EXPECT_EQ(progress[0].line, "job 1: pass 1/1, step " + std::to_string(progress[0].step) +
                                  "/40, " + std::to_string(progress[0].step - 1) +
                                  " checked, 0 passed, " + std::to_string(progress[0].step - 1) +
                                  " failed");
  EXPECT_EQ(progress[1].line, "job 1: pass 1/1, step 40/40, 40 checked, 0 passed, 40 failed");
  EXPECT_EQ(said_.back(), "job 1 ended: 40 checked, 0 passed, 40 failed");
}

TEST_F(RunnerTest, WaitingForAJobIsSaidOnceAndTheWaitLimitEndsTheProgramWithStatus2) {
  const Tick start = clock_.now;
  EXPECT_EQ(Run(ExitAfterJob(7)), kExitJobNotRun);
  // Polls at 3, 6 and 9 s: the first says it waits, the first at or past 7 s ends the program.
  EXPECT_EQ(clock_.now - start, 9000u);
  EXPECT_EQ(problems_,
            (std::vector<std::string>{"waiting for TxData.txt in " + WorkingFolderText(),
                                      "no job in TxData.txt within 7 s (--wait-limit): ending"}));
  EXPECT_EQ(ReadFile("Tamarindinf.txt"), testing::SettingsText("200", "0")) << "closed as usual";
}

TEST_F(RunnerTest, WithoutALimitTheWaitIsSaidOnceAndAJobThatComesRunsAsEver) {
  waiting_.stop_at = 20000;
  const auto hand_over = waiting_.at_wake;
  waiting_.at_wake = [&] {
    if (clock_.now >= 10000 && !std::filesystem::exists("TxData.txt")) {
      WriteFile("TxData.txt", "COM2,AT<0d>\r\n");
    }
    hand_over();
  };
  EXPECT_EQ(Run(ExitAfterJob()), kExitChecksPassed);
  EXPECT_EQ(problems_,
            std::vector<std::string>{"waiting for TxData.txt in " + WorkingFolderText()});
  EXPECT_EQ(said_.back(), "job 1 ended: no checks");
}

TEST(ConsoleLines, RewriteOneLineInPlaceAndStartAWholeLineOnALineOfItsOwn) {
  std::string written;
  ConsoleLines console([&written](std::string_view bytes) { written += bytes; });
  console.Line("job 1 started");
  console.InPlace("job 1: pass 1/1, step 9/10");
  console.InPlace("job 1: pass 1/1, step 10/10");
  console.InPlace("job 1: pass 1/1, step 9/9");
  console.EndInPlace();
  console.EndInPlace();  // nothing shows in place any more
  console.InPlace("job 2: pass 1/1, step 1/1");
  console.Line("job 2 ended: no checks");
  EXPECT_EQ(written,
            "job 1 started\n"
            "\rjob 1: pass 1/1, step 9/10"
            "\rjob 1: pass 1/1, step 10/10"
            "\rjob 1: pass 1/1, step 9/9  "
            "\n"
            "\rjob 2: pass 1/1, step 1/1"
            "\njob 2 ended: no checks\n");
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
