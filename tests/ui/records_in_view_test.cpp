#include "ui/records_in_view.h"

#include <gtest/gtest.h>

#include "engine/records_box.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::JoinedRecords;

// A box five rows high over the records of one job, brought up to date after each step as a
// window does at its tick. Rows are told by their records' step numbers (the last field but one).
class RecordsInViewTest : public ::testing::Test {
 protected:
  RecordsInViewTest() { view_.SetRowsInView(5); }

  void Step(int first, int count) {
    ShowRecords(records_, JoinedRecords(first, count));
    view_.Take(records_, shown_.Take(records_));
  }
  // The record number (as JoinedRecords numbers them) of row `row`.
  int Number(std::size_t row) const {
    const std::string& line = records_.lines.WholeLine(row);
    const std::size_t end = line.rfind(',');
    return std::stoi(line.substr(line.rfind(',', end - 1) + 1));
  }
  int TopNumber() const { return Number(view_.TopRow()); }
  std::pair<int, int> SelectedNumbers() const {
    const RecordsInView::Rows rows = view_.Selected();
    if (rows.first == rows.end) return {0, 0};
    return {Number(rows.first), Number(rows.end - 1)};
  }

  JobRecords records_;
  RecordsShown shown_;
  RecordsInView view_;
};

TEST_F(RecordsInViewTest, FollowsTheNewestUntilScrolledBackThenStaysOnTheSameRecords) {
  Step(1, 3);
  EXPECT_EQ(TopNumber(), 1) << "fewer records than rows: from the first";
  Step(4, 30);
  EXPECT_EQ(TopNumber(), 29) << "the newest at the bottom";
  EXPECT_TRUE(view_.FollowsNewest());

  view_.ScrollBy(-10);
  EXPECT_EQ(TopNumber(), 19);
  Step(34, 30);
  EXPECT_EQ(TopNumber(), 19) << "scrolled back, the view stays";
  EXPECT_FALSE(view_.FollowsNewest());

  Step(64, static_cast<int>(kRecordsShownAtMost) - 50);  // the first 13 records leave
  EXPECT_EQ(TopNumber(), 19) << "the same records, now further up";
  Step(10014, 30);  // records 14 … 43 have left now
  EXPECT_EQ(TopNumber(), 44) << "its records left: the oldest kept";

  view_.ScrollBy(1'000'000);
  EXPECT_TRUE(view_.FollowsNewest()) << "scrolled to the end, it follows again";
  Step(10044, 30);
  EXPECT_EQ(TopNumber(), 10069);
  view_.ScrollToStart();
  EXPECT_EQ(view_.TopRow(), 0u);
  view_.ScrollBy(-1);
  EXPECT_EQ(view_.TopRow(), 0u);
}

TEST_F(RecordsInViewTest, TheSelectionStaysOnItsRecordsAndGoesWithThem) {
  Step(1, 30);
  EXPECT_EQ(SelectedNumbers(), std::make_pair(0, 0)) << "nothing selected at first";
  view_.PressOn(3, RecordsInView::Press::Select);
  EXPECT_EQ(SelectedNumbers(), std::make_pair(4, 4));
  view_.PressOn(1, RecordsInView::Press::Extend);
  EXPECT_EQ(SelectedNumbers(), std::make_pair(2, 4)) << "extended back from the press";
  view_.DragTo(12);
  EXPECT_EQ(SelectedNumbers(), std::make_pair(4, 13)) << "dragged on from the press";
  EXPECT_EQ(TopNumber(), 13) << "the dragged-to row scrolled into view";

  Step(31, static_cast<int>(kRecordsShownAtMost) - 24);  // records 1 … 6 leave
  EXPECT_EQ(SelectedNumbers(), std::make_pair(7, 13)) << "what is left of it";
  Step(10007, 10);  // and 7 … 16
  EXPECT_EQ(SelectedNumbers(), std::make_pair(0, 0)) << "its records all left";

  view_.SelectAll();
  EXPECT_EQ(view_.Selected().end - view_.Selected().first, kRecordsShownAtMost);
  ClearRecords(records_);
  Step(1, 2);
  EXPECT_EQ(SelectedNumbers(), std::make_pair(0, 0)) << "a new job selects nothing";
  EXPECT_EQ(view_.TopRow(), 0u);
}

}  // namespace
}  // namespace tamarind
