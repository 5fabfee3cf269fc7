#include "engine/records_box.h"

#include <gtest/gtest.h>

#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::JoinedRecords;

TEST(RecordsBoxTest, KeepsTheLatestTenThousandRecordsDroppingTheOldestFirst) {
  Model model;
  ShowRecords(model, JoinedRecords(1, 6000));
  ShowRecords(model, JoinedRecords(6001, 4000));
  EXPECT_EQ(model.Me1.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.Me1.WholeLine(0), JoinedRecords(1, 1)) << "nothing dropped at the bound itself";

  ShowRecords(model, JoinedRecords(10001, 30));
  ASSERT_EQ(model.Me1.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.Me1.WholeLine(0), JoinedRecords(31, 1));
  EXPECT_EQ(model.Me1.WholeLine(kRecordsShownAtMost - 1), JoinedRecords(10030, 1));
  EXPECT_EQ(model.records_added, 10030u) << "counts what was added, not what is kept";

  ShowRecords(model, "");
  EXPECT_EQ(model.records_added, 10030u) << "a step without records adds none";
  ClearRecords(model);
  EXPECT_TRUE(model.Me1.Empty());
  EXPECT_EQ(model.records_cleared, 1u);
  ShowRecords(model, JoinedRecords(1, 1));
  EXPECT_EQ(model.Me1.Text(), JoinedRecords(1, 1) + "\r\n");
}

}  // namespace
}  // namespace tamarind
