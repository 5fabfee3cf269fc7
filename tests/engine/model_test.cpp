/*
 * Checks the state a freshly built Model starts in. Each of its kPortCount slots has the number
 * and the COMn name of its position, the settings 38400,E,8, no open port, an empty queue, and is
 * unavailable until a probe runs. EdTx, EdTm and EdCnt hold their starting texts, the poll timer
 * is on and the step timer is off.
 */
#include "engine/model.h"

#include <gtest/gtest.h>

namespace tamarind {
namespace {

TEST(Model, StartsWithThirtyUnprobedPortsAndTheIdleState) {
  const Model model;
  for (int number = 1; number <= kPortCount; ++number) {
    // Slots are indexed from zero, so port n sits at n - 1.
    const PortSlot& slot = model.slots[static_cast<std::size_t>(number - 1)];
    EXPECT_EQ(slot.number, number);
    EXPECT_EQ(slot.name, "COM" + std::to_string(number));
    EXPECT_EQ(slot.settings, "38400,E,8");
    EXPECT_FALSE(slot.IsAvailable()) << "before the probe every port is unavailable";
    EXPECT_TRUE(slot.handle.IsNoPort());
    EXPECT_EQ(slot.queue.Count(), 0u);
  }
  EXPECT_EQ(model.EdTx, "送信データ");
  EXPECT_EQ(model.EdTm, "500");
  EXPECT_EQ(model.EdCnt, "0");
  EXPECT_TRUE(model.poll_timer_enabled);
  EXPECT_FALSE(model.step_timer_enabled);
}

}  // namespace
}  // namespace tamarind
