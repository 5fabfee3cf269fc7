// The records box over a job of hours, and what a tick that changes nothing costs the window:
// the step timer runs with no step ever due, so each 100 ms tick only brings the window up to date.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>
#include <map>
#include <string>

#include "engine/records_box.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"
#include "tests/ui/qt/qt_environment.h"
#include "ui/qt/main_window.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::JoinedRecords;
using testing::WaitUntil;

// Counts the paint events of every widget of a window, by the design name of the control they
// belong to (a box's viewport counts as the box).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& window) {
    window.installEventFilter(this);
    for (QWidget* widget : window.findChildren<QWidget*>()) widget->installEventFilter(this);
  }
  std::map<std::string, int> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QObject* named = watched;
      while (named != nullptr &&
             (named->objectName().isEmpty() || named->objectName().startsWith("qt_"))) {
        named = named->parent();
      }
      ++painted[named == nullptr ? "?" : named->objectName().toStdString()];
    }
    return false;
  }
};

// A job running, with its next step further away than any test lasts.
Model RunningModel() {
  testing::WritePortMap({});
  Model model;
  model.timers.poll_enabled = false;
  model.timers.step_enabled = true;
  model.job.send_interval_ms = 2'000'000'000;
  model.job.next_step_due = SystemClock().TickCount() + 2'000'000'000u;
  return model;
}

class WindowRecords : public ::testing::Test {
 protected:
  WindowRecords() { F1_.show(); }

  // Waits for the tick that brings the box up to Me1's `count` lines.
  void WaitForTheBox(std::size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return box_.document()->blockCount() == static_cast<int>(count); },
                          milliseconds(5000)))
        << "the box has " << box_.document()->blockCount() << " lines, Me1 " << count;
  }
  void ExpectTheBoxHoldsMe1() {
    const QTextDocument& document = *box_.document();
    ASSERT_EQ(document.blockCount(), static_cast<int>(model_.records.lines.Count()));
    EXPECT_EQ(document.firstBlock().text().toStdString(), model_.records.lines.WholeLine(0));
    EXPECT_EQ(document.lastBlock().text().toStdString(),
              model_.records.lines.WholeLine(model_.records.lines.Count() - 1));
  }

  testing::ScratchDir scratch_;
  Model model_ = RunningModel();
  MainWindow F1_{model_};
  QPlainTextEdit& box_ = *F1_.findChild<QPlainTextEdit*>("Me1");
};

TEST_F(WindowRecords, TheBoxKeepsTheLatestTenThousandRecordsAsMe1Does) {
  ShowRecords(model_.records, JoinedRecords(1, 6000));
  WaitForTheBox(6000);
  ShowRecords(model_.records, JoinedRecords(6001, 3990));
  ShowRecords(model_.records, JoinedRecords(9991, 30));  // two steps between ticks
  WaitForTheBox(kRecordsShownAtMost);
  EXPECT_EQ(model_.records.lines.WholeLine(0), JoinedRecords(21, 1));
  ExpectTheBoxHoldsMe1();

  ShowRecords(model_.records,
              JoinedRecords(10021, 12000));  // more than the box keeps, between two ticks
  ASSERT_TRUE(WaitUntil([&] { return box_.document()->lastBlock().text().endsWith(",22020,1"); }));
  ExpectTheBoxHoldsMe1();

  ClearRecords(model_.records);
  WaitForTheBox(1);
  EXPECT_EQ(box_.toPlainText(), "") << "a new job starts with an empty box";
}

TEST_F(WindowRecords, EveryRecordIsOneLineOfTheBoxWhateverItsBytes) {
  // A paragraph separator (U+2029) and the two frame marks would each start a line of their own.
  ShowRecords(model_.records, JoinedRecords(1, 2,
                                            "\xe2\x80\xa9"
                                            "a\xef\xb7\x90"
                                            "b\xef\xb7\x91"
                                            "c\xe2\x80\xa8"
                                            "d"));
  WaitForTheBox(2);
  EXPECT_EQ(box_.document()->firstBlock().text(), QString::fromUtf8("12:34:56,COM1,x\xef\xbf\xbd"
                                                                    "a\xef\xbf\xbd"
                                                                    "b\xef\xbf\xbd"
                                                                    "c\xe2\x80\xa8"
                                                                    "d,,1,1"));
}

TEST_F(WindowRecords, TicksThatChangeNothingRepaintNothingAndAStepOnlyWhatItChanged) {
  ShowRecords(model_.records, JoinedRecords(1, 30));
  WaitForTheBox(30);
  WaitUntil([] { return false; }, milliseconds(300));  // the first paints after showing

  PaintCounter counter(F1_);
  WaitUntil([] { return false; }, milliseconds(500));  // about five ticks
  EXPECT_TRUE(counter.painted.empty()) << "painted: " << counter.painted.begin()->first;

  ShowRecords(model_.records, JoinedRecords(31, 30));
  model_.job.last_sent_line = "COM30,x";
  WaitForTheBox(60);
  WaitUntil([] { return false; }, milliseconds(300));
  // The window itself paints the background behind the frameless EdTx.
  for (const auto& [name, times] : counter.painted) {
    EXPECT_TRUE(name == "Me1" || name == "EdTx" || name == "F1")
        << name << " repainted " << times << " times";
  }
  EXPECT_GT(counter.painted["Me1"], 0);
}

}  // namespace
}  // namespace tamarind
