// The runner's loop on a fake clock: which timer ticks when, what a late wake or a busy handler
// does to the ticks after it, and a stop request in the middle of a wait.
#include "ui/run/run_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tamarind {
namespace {

using std::chrono::milliseconds;

// Time moves only by waiting: each wait wakes at its deadline, `late` after it, or at the moment
// a stop request was scheduled, whichever is first.
class FakeWaiting final : public Waiting {
 public:
  PeriodicTimer::Time now{};
  milliseconds late{0};
  std::optional<PeriodicTimer::Time> stop_at;

  PeriodicTimer::Time Now() const override { return now; }
  Woke WaitUntil(PeriodicTimer::Time deadline) override {
    if (stop_at && *stop_at <= deadline + late) {
      now = std::max(now, *stop_at);
      stop_at.reset();
      return Woke::StopRequested;
    }
    now = std::max(now, deadline + late);
    return Woke::AtDeadline;
  }
};

std::int64_t Ms(PeriodicTimer::Time time) {
  return std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
}

struct LoopRow {
  const char* name;
  milliseconds late;       // every wake this late
  milliseconds step_busy;  // every step handler keeps the thread this long
  bool poll_starts_steps;  // the first poll tick switches the step timer on, as a job start does
  std::vector<std::string> ticks;  // the first ones, "step@ms" / "poll@ms"
};

void PrintTo(const LoopRow& row, std::ostream* out) {
  *out << row.name;
}

class RunLoopTicks : public ::testing::TestWithParam<LoopRow> {};

TEST_P(RunLoopTicks, FollowTheTimersOwnGrids) {
  const LoopRow& row = GetParam();
  FakeWaiting waiting;
  waiting.late = row.late;
  RunLoop loop(waiting, milliseconds(3000), milliseconds(100));
  loop.SwitchPollTimer(true);
  if (!row.poll_starts_steps) loop.SwitchStepTimer(true);
  std::vector<std::string> ticks;
  const auto note = [&](const char* timer) {
    ticks.push_back(std::string(timer) + "@" + std::to_string(Ms(waiting.now)));
    if (ticks.size() == row.ticks.size()) loop.Quit(3);
  };
  const int status = loop.Run({.poll_tick =
                                   [&] {
                                     note("poll");
                                     if (row.poll_starts_steps) loop.SwitchStepTimer(true);
                                   },
                               .step_tick =
                                   [&] {
                                     note("step");
                                     waiting.now += row.step_busy;
                                   },
                               .stop_requested = [] {}});
  EXPECT_EQ(status, 3);
  EXPECT_EQ(ticks, row.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunLoopTicks,
    ::testing::Values(LoopRow{"on_time",
                              milliseconds(0),
                              milliseconds(0),
                              false,
                              {"step@100", "step@200", "step@300"}},
                      LoopRow{"late_wakes_do_not_move_the_grid",
                              milliseconds(7),
                              milliseconds(0),
                              false,
                              {"step@107", "step@207", "step@307"}},
                      LoopRow{"a_busy_step_drops_the_ticks_it_missed",
                              milliseconds(0),
                              milliseconds(250),
                              false,
                              {"step@100", "step@350", "step@600"}},
                      LoopRow{"the_poll_every_3000_ms_with_steps_counted_from_its_start",
                              milliseconds(0),
                              milliseconds(0),
                              true,
                              {"poll@3000", "step@3100", "step@3200"}}),
    [](const ::testing::TestParamInfo<LoopRow>& info) { return std::string(info.param.name); });

TEST(RunLoopStop, ARequestInTheMiddleOfAWaitRunsItsHandlerAtOnce) {
  FakeWaiting waiting;
  RunLoop loop(waiting, milliseconds(3000), milliseconds(100));
  loop.SwitchPollTimer(true);
  waiting.stop_at = PeriodicTimer::Time(milliseconds(1234));
  std::vector<std::string> seen;
  const int status = loop.Run({.poll_tick = [&] { seen.push_back("poll"); },
                               .step_tick = [&] { seen.push_back("step"); },
                               .stop_requested =
                                   [&] {
                                     seen.push_back("stop@" + std::to_string(Ms(waiting.now)));
                                     loop.Quit(0);
                                   }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, std::vector<std::string>{"stop@1234"});
}

TEST(RunLoopStop, ATimerSwitchedOffByTheOtherHandlerDoesNotTick) {
  FakeWaiting waiting;
  RunLoop loop(waiting, milliseconds(300), milliseconds(100));
  loop.SwitchPollTimer(true);
  loop.SwitchStepTimer(true);
  std::vector<std::string> seen;
  // At 300 both are due; the step ticks first and ends the "job": the poll goes on, steps stop.
  loop.Run({.poll_tick =
                [&] {
                  seen.push_back("poll@" + std::to_string(Ms(waiting.now)));
                  if (seen.size() > 4) loop.Quit(0);
                },
            .step_tick =
                [&] {
                  seen.push_back("step@" + std::to_string(Ms(waiting.now)));
                  if (Ms(waiting.now) == 300) loop.SwitchStepTimer(false);
                },
            .stop_requested = [] {}});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"step@100", "step@200", "step@300", "poll@300", "poll@600"}));
}

}  // namespace
}  // namespace tamarind

namespace tamarind {
namespace {

// While ports are watched, a wait that cannot watch them (the fake, like Windows) ends every look
// period to read them; the step timer keeps its grid however often they are read, and a step
// that can end at once is run without any wait.
TEST(RunLoopPorts, AreReadEveryLookPeriodWithoutHoldingTheStepTimerBack) {
  FakeWaiting waiting;
  RunLoop loop(waiting, milliseconds(3000), milliseconds(100));
  std::vector<std::string> seen;
  int reads = 0;
  bool now = true;
  loop.WatchPorts({.watched =
                       [&] {
                         RunLoop::Watched watched;
                         watched.descriptors = {7};
                         watched.now = now;
                         return watched;
                       },
                   .ports_ready =
                       [&] {
                         if (now) seen.push_back("now@" + std::to_string(Ms(waiting.now)));
                         now = false;
                         ++reads;
                       }});
  loop.SwitchStepTimer(true);
  loop.Run({.poll_tick = [] {},
            .step_tick =
                [&] {
                  seen.push_back("step@" + std::to_string(Ms(waiting.now)));
                  if (seen.size() == 3) loop.Quit(0);
                },
            .stop_requested = [] {}});
  EXPECT_EQ(seen, (std::vector<std::string>{"now@0", "step@100", "step@200"}));
  EXPECT_GE(reads, 150) << "a look every millisecond";
  EXPECT_LE(reads, 201);
}

}  // namespace
}  // namespace tamarind
