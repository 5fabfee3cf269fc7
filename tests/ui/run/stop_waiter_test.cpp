// The runner's waits on the real system: SIGTERM and SIGINT end a wait at once, each taken once,
// and a wait without one lasts to its deadline. In a child process, whose blocked signals and
// pending requests stay its own.
#include "ui/run/stop_waiter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "testing/other_process.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;

std::string WokeName(Woke woke) {
  if (woke == Woke::PortsReady) return "ports";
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

// A port that has bytes ends a wait on it at once, a stop request comes before it, and a quiet
// port lets the wait run to its deadline. A pipe stands in for the port's descriptor.
TEST(StopWaiterPorts, BytesEndAWaitOnThePortAndAStopRequestComesFirst) {
  const testing::ChildOutcome child = testing::RunInChild([] {
    StopWaiter waiter;
    int quiet[2];
    int talking[2];
    if (::pipe(quiet) != 0 || ::pipe(talking) != 0) return std::string("no pipes");
    const std::intptr_t both[] = {quiet[0], talking[0]};
    const std::intptr_t only_quiet[] = {quiet[0]};
    std::string said;
    auto deadline = waiter.Now() + milliseconds(30);
    said += WokeName(waiter.WaitForPorts(deadline, both));
    said += waiter.Now() >= deadline ? " reached" : " early";
    if (::write(talking[1], "x", 1) != 1) return std::string("no write");
    const auto start = waiter.Now();
    said += ", " + WokeName(waiter.WaitForPorts(start + std::chrono::seconds(20), both));
    said += waiter.Now() - start < std::chrono::seconds(5) ? " at once" : " late";
    ::kill(::getpid(), SIGTERM);
    said += ", " + WokeName(waiter.WaitForPorts(start + std::chrono::seconds(20), both));
    deadline = waiter.Now() + milliseconds(30);
    said += ", " + WokeName(waiter.WaitForPorts(deadline, only_quiet));
    return said;
  });
  EXPECT_TRUE(child.ExitedNormally()) << child.Describe();
  EXPECT_EQ(child.said, "deadline reached, ports at once, stop, deadline");
}

}  // namespace
}  // namespace tamarind
