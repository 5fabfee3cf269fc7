// The records box over a job of hours, what it copies, and what a tick that changes nothing costs
// the window: the step timer runs with no step ever due, so each 100 ms tick only brings the
// window up to date.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <chrono>
#include <map>
#include <string>

#include "engine/records_box.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"
#include "tests/ui/qt/qt_environment.h"
#include "ui/qt/main_window.h"
#include "ui/qt/records_view.h"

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

  // Waits for the tick that brings the box up to `count` rows.
  void WaitForTheBox(std::size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return box_.RowCount() == count; }, milliseconds(5000)))
        << "the box has " << box_.RowCount() << " rows, not " << count;
  }
  void PressKeys(QKeySequence::StandardKey keys) {
    const QKeyCombination combination = QKeySequence(keys)[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(&box_, &press);
  }
  void Click(std::size_t row_in_view, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(20,
                     4 + (static_cast<double>(row_in_view) + 0.5) * box_.fontMetrics().height());
    QMouseEvent press(QEvent::MouseButtonPress, at, box_.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(box_.viewport(), &press);
  }
  // What Ctrl+C puts on the clipboard.
  std::string Copied() {
    QApplication::clipboard()->clear();
    PressKeys(QKeySequence::Copy);
    return QApplication::clipboard()->text().toStdString();
  }

  testing::ScratchDir scratch_;
  Model model_ = RunningModel();
  MainWindow F1_{model_};
  RecordsView& box_ = dynamic_cast<RecordsView&>(*F1_.findChild<QWidget*>("Me1"));
};

TEST_F(WindowRecords, TheBoxKeepsTheLatestTenThousandRecordsAndCopiesThemAll) {
  ShowRecords(model_.records, JoinedRecords(1, 6000));
  WaitForTheBox(6000);
  ShowRecords(model_.records, JoinedRecords(6001, 3990));
  ShowRecords(model_.records, JoinedRecords(9991, 30));  // two steps between ticks
  WaitForTheBox(kRecordsShownAtMost);
  PressKeys(QKeySequence::SelectAll);
  EXPECT_EQ(Copied(), JoinedRecords(21, 10000)) << "the latest 10 000, CR LF between them";

  // More than the box keeps, between two ticks: the box shows them afresh.
  ShowRecords(model_.records, JoinedRecords(10021, 12000));
  ASSERT_TRUE(WaitUntil([&] { return box_.RowText(0).endsWith(",12021,1"); }));
  EXPECT_EQ(box_.RowText(kRecordsShownAtMost - 1).toStdString(), JoinedRecords(22020, 1));
  EXPECT_EQ(box_.InView().TopRow(), kRecordsShownAtMost - box_.InView().RowsInView())
      << "the newest in view";

  ClearRecords(model_.records);
  WaitForTheBox(0);
  PressKeys(QKeySequence::SelectAll);
  EXPECT_EQ(Copied(), "") << "a new job starts with an empty box";
}

TEST_F(WindowRecords, CopiesTheSelectedRecordsExactlyWhateverTheirCharacters) {
  // A paragraph separator, a line separator and a frame mark of a text document: each record
  // stays one row and is copied as it is.
  const std::string odd =
      "\xe2\x80\xa9"   // U+2029
      "a\xef\xb7\x90"  // U+FDD0
      "b\xe2\x80\xa8"  // U+2028
      "c\xc3\xa9";
  ShowRecords(model_.records, JoinedRecords(1, 3, odd));
  ShowRecords(model_.records, JoinedRecords(4, 30));
  WaitForTheBox(33);
  const std::size_t top = box_.InView().TopRow();
  ASSERT_GE(box_.InView().RowsInView(), 3u) << "the box shows a few rows at once";

  Click(1);
  EXPECT_EQ(Copied(), JoinedRecords(static_cast<int>(top) + 2, 1)) << "one row, no CR LF after it";
  Click(2, Qt::ShiftModifier);
  EXPECT_EQ(Copied(), JoinedRecords(static_cast<int>(top) + 2, 2)) << "Shift+click extends";

  PressKeys(QKeySequence::MoveToStartOfDocument);
  Click(0);
  Click(2, Qt::ShiftModifier);
  EXPECT_EQ(Copied(), JoinedRecords(1, 3, odd));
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
  for (const auto& [name, times] : counter.painted) {
    EXPECT_TRUE(name == "Me1" || name == "EdTx") << name << " repainted " << times << " times";
  }
  EXPECT_GT(counter.painted["Me1"], 0);
}

}  // namespace
}  // namespace tamarind
