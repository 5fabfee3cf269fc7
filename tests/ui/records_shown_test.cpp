#include "ui/records_shown.h"

#include <gtest/gtest.h>

#include "engine/model.h"

#include "engine/records_box.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using testing::JoinedRecords;

// One window's life through two jobs, one update a tick: what the steps between two ticks added
// to model.records.lines, and what the window must do to show it.
TEST(RecordsShown, AppendsOnlyWhatIsNewAndStartsAgainWhenMe1WasClearedOrOutgrown) {
  Model model;
  RecordsShown shown;
  const auto expect = [&](const char* name, bool clear, std::size_t first_new) {
    const RecordsShown::Update update = shown.Take(model.records);
    EXPECT_EQ(update.clear, clear) << name;
    EXPECT_EQ(update.first_new, first_new) << name;
  };
  expect("nothing yet", false, 0);
  ShowRecords(model.records, JoinedRecords(1, 3));
  expect("a first step", false, 0);
  expect("a tick with nothing new", false, 3);
  ShowRecords(model.records, JoinedRecords(4, 2));
  ShowRecords(model.records, JoinedRecords(6, 2));
  expect("two steps since the last tick", false, 3);
  ShowRecords(model.records, JoinedRecords(8, 9995));
  expect("past the bound: the last 9995 of 10 000", false, 5);
  ShowRecords(model.records, JoinedRecords(10003, 30));
  expect("full: every step's records are its last", false, kRecordsShownAtMost - 30);
  ShowRecords(model.records, JoinedRecords(10033, 10001));
  expect("more new records than Me1 keeps", true, 0);
  ClearRecords(model.records);
  expect("the next job cleared it", true, 0);
  ClearRecords(model.records);
  ShowRecords(model.records, JoinedRecords(1, 3));
  expect("cleared and refilled to the same count between two ticks", true, 0);
  expect("and then nothing new", false, 3);
}

}  // namespace
}  // namespace tamarind
