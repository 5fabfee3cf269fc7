// The runner's waits on the real system: SIGTERM and SIGINT end a wait at once, each taken once,
// and a wait without one lasts to its deadline. In a child process, whose blocked signals and
// pending requests stay its own.
#include "ui/run/stop_waiter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testing/other_process.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;

std::string WokeName(Woke woke) {
  return woke == Woke::StopRequested ? "stop" : "deadline";
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsAWaitAtOnceAndIsTakenOnce) {
  const int signal_number = GetParam();
  const testing::ChildOutcome child = testing::RunInChild([signal_number] {
    StopWaiter waiter;
    ::kill(::getpid(), signal_number);
    const auto start = waiter.Now();
    std::string said = WokeName(waiter.WaitUntil(start + std::chrono::seconds(20)));
    said += waiter.Now() - start < std::chrono::seconds(5) ? " at once" : " late";
    const auto deadline = waiter.Now() + milliseconds(30);
    said += ", then " + WokeName(waiter.WaitUntil(deadline));
    said += waiter.Now() >= deadline ? " reached" : " early";
    return said;
  });
  EXPECT_TRUE(child.ExitedNormally()) << child.Describe();
  EXPECT_EQ(child.said, "stop at once, then deadline reached");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
}  // namespace tamarind
