#include "ui/records_shown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarind {
namespace {

LineList ListOf(const std::vector<std::string>& lines) {
  LineList list;
  for (const std::string& line : lines) list.Append(line);
  return list;
}

// One window's life through two jobs: each step is what model.Me1 holds at a tick and what the
// window must do to show it.
struct Step {
  const char* name;
  std::vector<std::string> records;
  bool clear;
  std::size_t first_new;
};

TEST(RecordsShown, AppendsOnlyWhatIsNewAndStartsAgainWhenTheListWasCleared) {
  const std::vector<Step> steps = {
      {"nothing yet", {}, false, 0},
      {"two records", {"r1", "r2"}, false, 0},
      {"one more", {"r1", "r2", "r3"}, false, 2},
      {"no change", {"r1", "r2", "r3"}, false, 3},
      {"next job cleared it", {}, true, 0},
      {"next job's first", {"s1"}, false, 0},
      {"cleared and grown past it between two ticks", {"t1", "t2", "t3"}, true, 0},
      {"cleared and refilled to the same count", {"u1", "u2", "u3"}, true, 0},
  };
  RecordsShown shown;
  for (const Step& step : steps) {
    const RecordsShown::Update update = shown.Take(ListOf(step.records));
    EXPECT_EQ(update.clear, step.clear) << step.name;
    EXPECT_EQ(update.first_new, step.first_new) << step.name;
  }
}

}  // namespace
}  // namespace tamarind
