// A device that floods: each answer is kept up to the cap and the rest read and dropped, and a
// read of a device that never stops ends when its time is up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ports/answer_budget.h"
#include "ports/port_channel.h"
#include "testing/fake_clock.h"
#include "testing/flooding_device.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::FloodingDevice;

class FloodedRead : public ::testing::Test {
 protected:
  FloodedRead() {
    testing::WritePortMap({{3, device_.path()}});
    context_.map = PortMap::Read();
    port_ = OpenPort(context_, "COM3,38400,E,8").handle;
  }
  ~FloodedRead() override {
    device_.Stop();
    ClosePort(port_);
  }

  testing::ScratchDir scratch_;
  FloodingDevice device_;
  PortContext context_;
  PortHandle port_ = kNoPort;
};

// A flood of a MiB and a bit more than the cap, read with all the time there is (a clock that does
// not move) and a device that counts as quiet only after a second without bytes, so that a busy
// machine's pauses of the device do not end the read: every byte the device sent is accounted
// for, kept or dropped, in one read whose answer is exactly the first kAnswerKeptBytes bytes, and
// once the device stopped nothing is left waiting.
TEST_F(FloodedRead, KeepsTheCapOfAnAnswerAndDrainsTheRest) {
  ASSERT_FALSE(port_.IsNoPort());
  const std::uint64_t total = kAnswerKeptBytes + (std::uint64_t{1} << 20) + 123;
  device_.Flood(total);
  const testing::FakeClock still;
  const ReadLimit limit{&still, still.now + kStepReadMs, kAnswerKeptBytes, 1000};

  std::uint64_t accounted = 0;
  int capped_reads = 0;
  std::string answer;
  for (int read = 0; read < 1000 && accounted < total; ++read) {
    PortRead outcome;
    ReadPorts({&port_, 1}, {&answer, 1}, {&outcome, 1}, limit);
    ASSERT_FALSE(outcome.loss);
    ASSERT_EQ(outcome.count, answer.size());
    if (outcome.dropped > 0) {
      ++capped_reads;
      ASSERT_EQ(answer.size(), kAnswerKeptBytes);
      EXPECT_TRUE(answer == FloodingDevice::FloodBytes(accounted, kAnswerKeptBytes))
          << "the answer kept is not the first bytes the device sent in that step";
    } else {
      EXPECT_TRUE(answer == FloodingDevice::FloodBytes(accounted, answer.size()));
    }
    accounted += outcome.count + outcome.dropped;
    if (outcome.count == 0) device_.WaitUntilReadable(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(device_.WaitUntilWritten());
  EXPECT_EQ(accounted, total) << "bytes the device sent were lost or counted twice";
  EXPECT_EQ(capped_reads, 1) << "the flood came in one step's read, past the cap once";
  PortRead after;
  ReadPorts({&port_, 1}, {&answer, 1}, {&after, 1}, limit);
  EXPECT_EQ(after.count + after.dropped, 0u) << "the device was not drained";
}

// A device that never stops: the read looks at its clock between chunks and ends once the step's
// time is up (the device counts as quiet only after a second without bytes). The clock moves one
// millisecond at every look, so the read's length in looks, not in wall time, is what is checked.
// The wait for a refill is bounded by the time left, which on this clock is a few real
// milliseconds at the end: a busy machine's pause of the device may end a read that early, so
// not every read need reach its time, but none goes past it.
TEST_F(FloodedRead, AReadOfADeviceThatNeverStopsEndsWhenItsTimeIsUp) {
  ASSERT_FALSE(port_.IsNoPort());
  device_.Flood();
  const testing::FakeClock base;
  const testing::LookingClock clock(base, 1000);
  int ended_by_time = 0;
  for (int step = 0; step < 5; ++step) {
    ASSERT_TRUE(device_.WaitUntilFull());
    ReadLimit limit = ReadLimit::From(clock);
    limit.refill_wait_ms = 1000;
    std::string answer;
    PortRead outcome;
    ReadPorts({&port_, 1}, {&answer, 1}, {&outcome, 1}, limit);
    EXPECT_FALSE(outcome.loss);
    EXPECT_GE(outcome.count, 4095u) << "step " << step;
    const auto past = static_cast<std::int32_t>(clock.Peek() - limit.until);
    EXPECT_LE(past, 3) << "step " << step << " read on after its time was up";
    if (past >= 0) ++ended_by_time;
  }
  EXPECT_GE(ended_by_time, 1) << "no read went on until its time was up";
}

}  // namespace
}  // namespace tamarind
