#include "engine/records_box.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind {
namespace {

// `count` records numbered from `first`, joined as a step hands them over.
std::string Records(int first, int count) {
  std::string lines;
  for (int number = first; number < first + count; ++number) {
    if (!lines.empty()) lines += "\r\n";
    lines += "record " + std::to_string(number);
  }
  return lines;
}

TEST(RecordsBoxTest, KeepsTheLatestTenThousandRecordsDroppingTheOldestFirst) {
  Model model;
  ShowRecords(model, Records(1, 6000));
  ShowRecords(model, Records(6001, 4000));
  EXPECT_EQ(model.Me1.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.Me1.WholeLine(0), "record 1") << "nothing dropped at the bound itself";

  ShowRecords(model, Records(10001, 30));
  ASSERT_EQ(model.Me1.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.Me1.WholeLine(0), "record 31");
  EXPECT_EQ(model.Me1.WholeLine(kRecordsShownAtMost - 1), "record 10030");
  EXPECT_EQ(model.records_added, 10030u) << "counts what was added, not what is kept";

  ShowRecords(model, "");
  EXPECT_EQ(model.records_added, 10030u) << "a step without records adds none";
  ClearRecords(model);
  EXPECT_TRUE(model.Me1.Empty());
  EXPECT_EQ(model.records_cleared, 1u);
  ShowRecords(model, Records(1, 1));
  EXPECT_EQ(model.Me1.Text(), "record 1\r\n");
}

}  // namespace
}  // namespace tamarind
