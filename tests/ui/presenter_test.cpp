#include "ui/presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ports/port_map.h"
#include "testing/fake_clock.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

// A front end without widgets: it keeps the lines the presenter says and how its step timer was
// switched.
class PresenterTest : public ::testing::Test, public StepTimerSwitch {
 protected:
  PresenterTest() {
    model_.clock = &clock_;
    testing::WritePortMap({});  // every port maps to no device: nothing is opened
  }

  void SwitchStepTimer(bool on) override { switches_.push_back(on); }

  testing::ScratchDir dir_;
  testing::FakeClock clock_;
  Model model_;
  std::vector<bool> switches_;
  std::vector<std::string> lines_;
  Presenter presenter_{
      model_, *this, {}, [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(PresenterTest, TheFirstRefreshTellsEverythingAndTheNextOnlyWhatChanged) {
  const PresenterChanges first = presenter_.Refresh();
  EXPECT_EQ(first.ports.size(), 30u);
  EXPECT_EQ(first.last_sent, kIdleLastSentLine);
  EXPECT_EQ(first.send_interval, "500");
  EXPECT_EQ(first.poll_timer_on, true);
  EXPECT_EQ(first.caption, "Tamarind");

  const PresenterChanges second = presenter_.Refresh();
  EXPECT_TRUE(second.ports.empty());
  EXPECT_FALSE(second.last_sent || second.send_interval || second.poll_timer_on || second.caption);

  model_.ports.Slot(4).settings = "9600,N,8";
  const PresenterChanges third = presenter_.Refresh();
  ASSERT_EQ(third.ports.size(), 1u);
  EXPECT_EQ(third.ports[0].view.settings, "9600,N,8");
  EXPECT_TRUE(third.ports[0].text_changed);
  EXPECT_FALSE(third.ports[0].colour_changed);
}

TEST_F(PresenterTest, StartUpSaysEachPortAndEachProblemSoThatLinesAreEnough) {
  // All thirty ports named, so that the probe opens nothing, and one line it ignores.
  testing::WriteFile(kPortMapFileName, PortMapText({}) + "COM99=/dev/x\n");
  const PresenterChanges changes = presenter_.Start();
  ASSERT_EQ(changes.ports.size(), 30u);
  EXPECT_EQ(changes.ports[2].view.description, "COM3: no device in the port map");
  ASSERT_TRUE(changes.problems);
  EXPECT_NE(changes.problems->find("COM99=/dev/x"), std::string::npos) << *changes.problems;
  EXPECT_EQ(changes.caption, "Tamarind (!)");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], *changes.problems);
}

TEST_F(PresenterTest, AJobSwitchesTheStepTimerAtOnceAndReportsTheIntervalTheProgramSet) {
  presenter_.Refresh();
  presenter_.SendIntervalTyped("50");
  EXPECT_FALSE(presenter_.Refresh().send_interval) << "what was typed is shown already";

  testing::WriteFile(kJobFileName, "COM3,ATZ<0d>\r\n");
  const PresenterChanges changes = presenter_.PollTick();
  EXPECT_EQ(switches_, std::vector<bool>{true}) << "switched while the handler ran";
  EXPECT_FALSE(changes.step_timer_on) << "the front end's timer agrees already";
  EXPECT_EQ(changes.poll_timer_on, false);
  EXPECT_EQ(changes.send_interval, "200") << "raised to the lower limit";
  EXPECT_EQ(changes.send_interval_editable, false);
  EXPECT_EQ(model_.job.send_interval_ms, 200);
}

TEST_F(PresenterTest, ALostPortIsSaidOnceEachWayMarkedWhileLostAndCountedAtTheJobsEnd) {
  PortSlot& slot = model_.ports.Slot(2);
  slot.availability = Availability::Available;
  slot.device = "/dev/ttyUSB1";
  presenter_.Refresh();
  lines_.clear();

  NoteLost(model_.ports, slot, "write: Input/output error (EIO)", 4, 1);
  const PresenterChanges lost = presenter_.Refresh();
  const std::string lost_line = "COM2 lost at step 4, pass 1: write: Input/output error (EIO)";
  EXPECT_EQ(lines_, std::vector<std::string>{lost_line});
  ASSERT_EQ(lost.port_events.size(), 1u);
  EXPECT_EQ(lost.port_events[0].kind, PortEvent::Kind::Lost);
  ASSERT_EQ(lost.ports.size(), 1u);
  EXPECT_TRUE(lost.ports[0].text_changed);
  EXPECT_EQ(lost.ports[0].view.description, "COM2 → /dev/ttyUSB1: " + lost_line.substr(5));
  EXPECT_EQ(lost.ports[0].view.colour, NameLabelColour::Unavailable);
  EXPECT_EQ(lost.caption, "Tamarind (!)");
  EXPECT_EQ(lost.problems, lost_line);

  slot.loss.steps_missed = 5;
  EXPECT_TRUE(presenter_.Refresh().port_events.empty());
  NoteBack(model_.ports, slot, 9, 1);
  const PresenterChanges back = presenter_.Refresh();
  EXPECT_EQ(lines_, (std::vector<std::string>{lost_line, "COM2 back at step 9, pass 1"}));
  ASSERT_EQ(back.ports.size(), 1u);
  EXPECT_EQ(back.ports[0].view.description, "COM2 → /dev/ttyUSB1: available");
  EXPECT_EQ(back.ports[0].view.colour, NameLabelColour::Text);
  EXPECT_EQ(back.caption, "Tamarind");

  ++model_.job.jobs_completed;
  const PresenterChanges ended = presenter_.PollTick();
  EXPECT_TRUE(ended.job_completed);
  EXPECT_EQ(ended.job_losses, "job ended with 1 port lost: COM2 for 5 steps");
  EXPECT_EQ(lines_.back(), ended.job_losses);
  EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(PresenterTest, ACloseThatCannotSaveGivesTheBoxTextAndSaysIt) {
  std::filesystem::create_directory(kSettingsFileName);
  const std::optional<std::string> error = presenter_.Close();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->back(), '.');
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), *error);
}

}  // namespace
}  // namespace tamarind
