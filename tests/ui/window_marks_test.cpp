/*
 * Checks how checked answers colour a port's name label and change the window caption. A label
 * shows failure only while that port's latest checked answer failed. The caption's failed count
 * adds up across passes, and passing true adds "(!)". Starting the next job clears both.
 */
#include "ui/window_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind {
namespace {

// A model whose job checked COM1 and COM2, as the receive step would hand over their answers.
class WindowMarksTest : public ::testing::Test {
 protected:
  // Ports 1 to 3 are made available, so port 4 shows as unavailable. The job's checked line goes
  // to COM1 and COM2, while COM3's line has no check.
  WindowMarksTest() {
    for (const int number : {1, 2, 3})
      model_.ports.Slot(number).availability = Availability::Available;
    LineList job;
    job.SetText("COM1,COM2,AT<0d>\r\n#expect OK\r\nCOM3,x");
    model_.checks.Start(job);
  }

  void Answer(int number, std::string_view answer, int pass) {
    model_.checks.Check(number, "COM1,COM2,AT<0d>", answer, 1, pass);
  }

  NameLabelColour ColourOf(int number) const {
    return NameLabelColourOf(model_, model_.ports.slots[static_cast<std::size_t>(number - 1)]);
  }

  Model model_;
};

TEST_F(WindowMarksTest, APortIsRedWhileItsLatestCheckedAnswerFailedUntilTheNextJob) {
  EXPECT_EQ(ColourOf(1), NameLabelColour::Text);
  EXPECT_EQ(ColourOf(4), NameLabelColour::Unavailable);
  EXPECT_EQ(WindowCaption(model_, false), "Tamarind");

  Answer(1, "ERROR", 1);
  Answer(2, "OK", 1);
  EXPECT_EQ(ColourOf(1), NameLabelColour::CheckFailed);
  EXPECT_EQ(ColourOf(2), NameLabelColour::Text);
  EXPECT_EQ(ColourOf(3), NameLabelColour::Text) << "no check on its line";
  EXPECT_EQ(WindowCaption(model_, false), "Tamarind — 1 failed");
  EXPECT_EQ(WindowCaption(model_, true), "Tamarind — 1 failed (!)");

  // The count becomes 2 because COM1's earlier failure stays counted while COM2's empty answer
  // adds one.
  Answer(1, "OK", 2);  // the next pass passes: the label turns back, the count stays
  Answer(2, "", 2);
  EXPECT_EQ(ColourOf(1), NameLabelColour::Text);
  EXPECT_EQ(ColourOf(2), NameLabelColour::CheckFailed);
  EXPECT_EQ(WindowCaption(model_, false), "Tamarind — 2 failed");

  LineList next;
  next.SetText("COM2,x");
  model_.checks.Start(next);
  EXPECT_EQ(ColourOf(2), NameLabelColour::Text);
  EXPECT_EQ(WindowCaption(model_, true), "Tamarind (!)");
}

}  // namespace
}  // namespace tamarind
