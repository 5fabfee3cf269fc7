/*
 * Feeds batches of joined records into the records box and checks its bounded window: once more
 * than kRecordsShownAtMost lines are held, the oldest go first, while added counts every record
 * ever shown. An empty batch adds nothing, and clearing empties the lines and counts once in
 * cleared.
 */
#include "engine/records_box.h"

#include <gtest/gtest.h>

#include "engine/model.h"

#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::JoinedRecords;

TEST(RecordsBoxTest, KeepsTheLatestTenThousandRecordsDroppingTheOldestFirst) {
  Model model;
  ShowRecords(model.records, JoinedRecords(1, 6000));
  ShowRecords(model.records, JoinedRecords(6001, 4000));
  EXPECT_EQ(model.records.lines.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.records.lines.WholeLine(0), JoinedRecords(1, 1))
      << "nothing dropped at the bound itself";

  // 10030 records against a bound of 10000 leave records 31 through 10030.
  ShowRecords(model.records, JoinedRecords(10001, 30));
  ASSERT_EQ(model.records.lines.Count(), kRecordsShownAtMost);
  EXPECT_EQ(model.records.lines.WholeLine(0), JoinedRecords(31, 1));
  EXPECT_EQ(model.records.lines.WholeLine(kRecordsShownAtMost - 1), JoinedRecords(10030, 1));
  EXPECT_EQ(model.records.added, 10030u) << "counts what was added, not what is kept";

  ShowRecords(model.records, "");
  EXPECT_EQ(model.records.added, 10030u) << "a step without records adds none";
  ClearRecords(model.records);
  EXPECT_TRUE(model.records.lines.Empty());
  EXPECT_EQ(model.records.cleared, 1u);
  ShowRecords(model.records, JoinedRecords(1, 1));
  // Each shown line ends in CRLF, so the text after a clear is just the one new record and its
  // terminator.
  EXPECT_EQ(model.records.lines.Text(), JoinedRecords(1, 1) + "\r\n");
}

}  // namespace
}  // namespace tamarind
