/*
 * Drives the Presenter against a Model with a fake clock, a scratch directory and a front end
 * without widgets. Each entry point, such as Refresh, StepTick, PollTick, Start or Close, returns
 * what differs from what was last reported. The lines the presenter says are collected in order,
 * and step-timer switches are recorded as they happen. Tests set model fields or write files
 * directly, call the presenter, then compare the changes, the lines and the switches.
 */
#include "ui/presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_map.h"
#include "testing/fake_clock.h"
#include "testing/other_process.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

// A front end without widgets: it keeps the lines the presenter says and how its step timer was
// switched.
class PresenterTest : public ::testing::Test, public StepTimerSwitch {
 protected:
  // Members are built in declaration order before this body runs, the scratch directory first and
  // the presenter last, so the port map is written after the presenter exists.
  PresenterTest() {
    model_.clock = &clock_;
    testing::WritePortMap({});  // every port maps to no device: nothing is opened
  }

  // Each call is appended, so a test sees how many switches happened and in what order.
  void SwitchStepTimer(bool on) override { switches_.push_back(on); }

  testing::ScratchDir dir_;
  testing::FakeClock clock_;
  Model model_;
  std::vector<bool> switches_;
  std::vector<std::string> lines_;
  // Declared last, so the model and the line list it refers to already exist when it is built.
  // Every line it says is copied into lines_.
  Presenter presenter_{
      model_, *this, {}, [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(PresenterTest, TheFirstRefreshTellsEverythingAndTheNextOnlyWhatChanged) {
  // The first refresh reports every field, here all 30 ports and defaults such as an interval of
  // 500. The second refresh reports nothing.
  const PresenterChanges first = presenter_.Refresh();
  EXPECT_EQ(first.ports.size(), 30u);
  EXPECT_EQ(first.last_sent, kIdleLastSentLine);
  EXPECT_EQ(first.send_interval, "500");
  EXPECT_EQ(first.poll_timer_on, true);
  EXPECT_EQ(first.caption, "Tamarind");

  const PresenterChanges second = presenter_.Refresh();
  EXPECT_TRUE(second.ports.empty());
  EXPECT_FALSE(second.last_sent || second.send_interval || second.poll_timer_on || second.caption);

  // A new settings text changes only COM4's text, so only that port is reported, and its colour is
  // not.
  model_.ports.Slot(4).settings = PortSettings::From("9600,N,8");
  const PresenterChanges third = presenter_.Refresh();
  ASSERT_EQ(third.ports.size(), 1u);
  EXPECT_EQ(third.ports[0].view.settings, "9600,N,8");
  EXPECT_TRUE(third.ports[0].text_changed);
  EXPECT_FALSE(third.ports[0].colour_changed);
}

// True only when the port list is empty and none of the optional fields is set.
bool NothingChanged(const PresenterChanges& changes) {
  return changes.ports.empty() && !changes.last_sent && !changes.records &&
         !changes.send_interval && !changes.repeat_count && !changes.send_interval_editable &&
         !changes.poll_timer_on && !changes.step_timer_on && !changes.problems &&
         !changes.caption && !changes.error && !changes.job_completed;
}

TEST_F(PresenterTest, StepTicksThatAreNotDueChangeNothingAndATickTellsOnlyWhatChanged) {
  // A job running with a step a second away, its last step's records and line shown.
  model_.timers.poll_enabled = false;
  model_.timers.step_enabled = true;
  model_.job.send_interval_ms = 1000;
  // The step falls due at 1000 ms and the clock starts at 100, so the loop ticks nine times, at
  // 100 through 900 ms.
  clock_.now = 100;
  model_.job.next_step_due = 1000;
  ShowRecords(model_.records, testing::JoinedRecords(1, 30));
  model_.job.last_sent_line = "COM30,x";
  // This refresh is the baseline that later ticks compare with.
  presenter_.Refresh();

  for (; clock_.now < 1000; clock_.Advance(100)) {
    EXPECT_TRUE(NothingChanged(presenter_.StepTick())) << "the tick at " << clock_.now << " ms";
  }
  // At 1000 ms the step is due, and only the changed last-sent line is reported.
  model_.job.last_sent_line = "COM30,y";  // changed between two ticks
  PresenterChanges changed = presenter_.StepTick();
  EXPECT_EQ(changed.last_sent, "COM30,y");
  // Clearing the one expected field lets NothingChanged confirm that nothing else came with it.
  changed.last_sent.reset();
  EXPECT_TRUE(NothingChanged(changed)) << "only what changed";
}

TEST_F(PresenterTest, StartUpSaysEachPortAndEachProblemSoThatLinesAreEnough) {
  // All thirty ports named, so that the probe opens nothing, and one line it ignores.
  testing::WriteFile(kPortMapFileName, PortMapText({}) + "COM99=/dev/x\n");
  const PresenterChanges changes = presenter_.Start();
  ASSERT_EQ(changes.ports.size(), 30u);
  // ports counts from 0, so index 2 is COM3.
  EXPECT_EQ(changes.ports[2].view.description, "COM3: no device in the port map");
  ASSERT_TRUE(changes.problems);
  EXPECT_NE(changes.problems->find("COM99=/dev/x"), std::string::npos) << *changes.problems;
  EXPECT_EQ(changes.caption, "Tamarind (!)");
  // The problems are said once as a line, with the same text the changes carry.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], *changes.problems);
}

TEST_F(PresenterTest, AJobSwitchesTheStepTimerAtOnceAndReportsTheIntervalTheProgramSet) {
  presenter_.Refresh();
  // 50 is typed and the view already shows it, so the next refresh does not report it.
  presenter_.SendIntervalTyped("50");
  EXPECT_FALSE(presenter_.Refresh().send_interval) << "what was typed is shown already";

  testing::WriteFile(kJobFileName, "COM3,ATZ<0d>\r\n");
  // The poll finds the job file and starts the job. The step timer is switched on during the call,
  // so the changes need not report it; the poll timer goes off, and the typed 50 is raised to 200.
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

  // The port is lost at step 4 of pass 1, so the presenter says one line and reports one Lost
  // event.
  NoteLost(model_.ports, slot, "write: Input/output error (EIO)", 4, 1);
  const PresenterChanges lost = presenter_.Refresh();
  const std::string lost_line = "COM2 lost at step 4, pass 1: write: Input/output error (EIO)";
  EXPECT_EQ(lines_, std::vector<std::string>{lost_line});
  ASSERT_EQ(lost.port_events.size(), 1u);
  EXPECT_EQ(lost.port_events[0].kind, PortEvent::Kind::Lost);
  ASSERT_EQ(lost.ports.size(), 1u);
  EXPECT_TRUE(lost.ports[0].text_changed);
  // substr(5) drops "COM2 ", the name and its blank, so the description reads "COM2 →
  // /dev/ttyUSB1: lost at step 4, pass 1: …".
  EXPECT_EQ(lost.ports[0].view.description, "COM2 → /dev/ttyUSB1: " + lost_line.substr(5));
  EXPECT_EQ(lost.ports[0].view.colour, NameLabelColour::Unavailable);
  EXPECT_EQ(lost.caption, "Tamarind (!)");
  EXPECT_EQ(lost.problems, lost_line);

  // The missed steps are set directly here. The next refresh reports no event, since the loss was
  // already said.
  slot.loss.steps_missed = 5;
  EXPECT_TRUE(presenter_.Refresh().port_events.empty());
  // Back at step 9 of pass 1: a second line, the normal colour and the plain caption.
  NoteBack(model_.ports, slot, 9, 1);
  const PresenterChanges back = presenter_.Refresh();
  EXPECT_EQ(lines_, (std::vector<std::string>{lost_line, "COM2 back at step 9, pass 1"}));
  ASSERT_EQ(back.ports.size(), 1u);
  EXPECT_EQ(back.ports[0].view.description, "COM2 → /dev/ttyUSB1: available");
  EXPECT_EQ(back.ports[0].view.colour, NameLabelColour::Text);
  EXPECT_EQ(back.caption, "Tamarind");

  // A completed job that reached a device makes the next poll report the job's end and a loss
  // summary that counts the 5 missed steps.
  ++model_.job.jobs_completed;
  model_.job.last_job_reached_a_device = true;
  const PresenterChanges ended = presenter_.PollTick();
  EXPECT_TRUE(ended.job_completed);
  EXPECT_EQ(ended.job_losses, "job ended with 1 port lost: COM2 for 5 steps");
  EXPECT_EQ(lines_.back(), ended.job_losses);
  EXPECT_EQ(lines_.size(), 3u);
}

TEST_F(PresenterTest, ACloseThatCannotSaveAsksOnceThenTheNextEndsWithoutSavingAndSaysIt) {
  // A directory under the settings file's name makes saving fail.
  std::filesystem::create_directory(kSettingsFileName);
  // The first close keeps the window open, gives the error and leaves the exit status alone.
  const CloseDecision::Outcome first = presenter_.Close();
  EXPECT_FALSE(first.close) << "the window stays and shows the box";
  ASSERT_TRUE(first.error);
  EXPECT_EQ(*first.error, "ファイル Tamarindinf.txt は開けません.");
  EXPECT_EQ(presenter_.ExitStatus(), kExitChecksPassed);

  // The second close ends without saving. The error is said again, then the ending text, and the
  // exit status says the settings were not saved.
  const CloseDecision::Outcome second = presenter_.Close();
  EXPECT_TRUE(second.close);
  EXPECT_EQ(presenter_.ExitStatus(), kExitSettingsNotSaved);
  EXPECT_EQ(lines_, (std::vector<std::string>{*first.error, *first.error, kEndingUnsavedText}));
}

TEST_F(PresenterTest, ACloseNobodyCanBeAskedAboutEndsAtOnceWithoutSaving) {
  std::filesystem::create_directory(kSettingsFileName);
  // With nobody to ask, the very first close ends, unsaved.
  EXPECT_TRUE(presenter_.Close(CloseAsker::NobodyToAsk).close);
  EXPECT_EQ(presenter_.ExitStatus(), kExitSettingsNotSaved);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), kEndingUnsavedText);
}

TEST_F(PresenterTest, AJobFileItsWriterHoldsIsToldOnceAndItsBoxClosedOnceTheJobRuns) {
  testing::WriteFile(kJobFileName, "COM3,ATZ<0d>\r\n");
  // A separate process holds the job file open for writing until writer is reset.
  std::optional<testing::FileWriterProcess> writer(std::in_place, kJobFileName);
  const PresenterChanges first = presenter_.PollTick();
  ASSERT_TRUE(first.error);
  // Polls 2 and 3 find the file still held and do not report the error again.
  for (int poll = 2; poll <= 3; ++poll) {
    const PresenterChanges again = presenter_.PollTick();
    EXPECT_FALSE(again.error || again.error_ended) << "poll " << poll;
  }
  writer.reset();

  // Once the file is freed, the poll reports the earlier error as ended, starts the job and says
  // one line.
  const PresenterChanges freed = presenter_.PollTick();
  EXPECT_FALSE(freed.error);
  EXPECT_EQ(freed.error_ended, first.error);
  EXPECT_EQ(model_.timers.step_enabled, true) << "the job runs";
  EXPECT_EQ(lines_, (std::vector<std::string>{*first.error,
                                              "TxData.txt can be opened again: its job runs"}));
}

}  // namespace
}  // namespace tamarind
