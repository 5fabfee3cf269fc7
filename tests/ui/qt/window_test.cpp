/*
 * Checks the main window over a fresh model in a scratch working folder: where each control sits
 * and what it shows, its fixed size, font and timers, how typed and pasted text is limited, and
 * how settings, port-map, log and job-file problems reach the caption, tooltip, stderr or an error
 * box. The Window fixture writes the port map first and builds the window only when a test first
 * asks for it, so a test can prepare files or the model's clock beforehand. WindowWithPorts adds
 * three pseudo-terminals and drives both timers by hand on a fake clock, firing their timeout
 * signals instead of waiting.
 */
#include "ui/qt/main_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/settings_file.h"
#include "ports/port_map.h"
#include "testing/fake_clock.h"
#include "testing/occurrences.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"
#include "tests/ui/qt/qt_environment.h"
#include "ui/qt/records_view.h"

namespace tamarind {
namespace {

using testing::FakeClock;
using testing::Occurrences;
using testing::OpenErrorBoxes;
using testing::PtyDevice;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SettingsText;
using testing::WriteFile;
using testing::WritePortMap;

// A scratch working folder whose port map names all thirty ports before anything probes, and a
// window over a fresh model.
class Window : public ::testing::Test {
 protected:
  // The map is written here, before F1() can create the window, so it is already on disk when
  // start-up runs; with no entries, no port is mapped.
  explicit Window(const std::map<int, std::string>& devices = {}) { WritePortMap(devices); }

  // Builds the window on the first call only, so a test can write settings or set `model.clock`
  // before it exists; every later call returns the same window.
  MainWindow& F1() {
    if (!window_) window_ = std::make_unique<MainWindow>(model);
    return *window_;
  }
  template <typename Widget = QWidget>
  Widget& Find(const char* name) {
    auto* widget = F1().findChild<Widget*>(name);
    // Throwing instead of returning null makes a missing or renamed control fail the test with its
    // name, not with a null dereference.
    if (widget == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *widget;
  }
  QLabel& Label(const std::string& name) { return Find<QLabel>(name.c_str()); }

  ScratchDir scratch;
  Model model;

 private:
  // Declared after `scratch` and `model`, so it is destroyed before them and the window goes
  // before the model it was built over.
  std::unique_ptr<MainWindow> window_;
};

// Types `text` into `edit` key by key, as the user would.
void Type(QWidget& edit, const QString& text) {
  for (const QChar character : text) {
    // Key code 0 with only the character as text makes the edit insert it as typed input, so the
    // edit's length limit applies as it would to the user.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(&edit, &press);
  }
}

void PressKey(QWidget& widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

// Reads the shown text of the four kinds of control the layout test meets; a records box gives its
// rows joined by newlines, and any other control gives a marker that matches no expected caption.
QString TextOf(QWidget& control) {
  if (auto* label = qobject_cast<QLabel*>(&control)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) return edit->text();
  if (auto* box = dynamic_cast<RecordsView*>(&control)) {
    QStringList rows;
    for (std::size_t row = 0; row < box->RowCount(); ++row) rows << box->RowText(row);
    return rows.join('\n');
  }
  if (auto* box = qobject_cast<QGroupBox*>(&control)) return box->title();
  return "<no text>";
}

// One expected control: its object name, its parent widget's object name, its geometry relative to
// that parent, and its text as TextOf reads it.
struct Place {
  std::string name;
  const char* parent;
  QRect geometry;
  QString text;
};

// The 11 fixed controls plus two labels for each of the 30 ports give 71 places checked.
TEST_F(Window, EveryControlSitsWhereTheLayoutPutsItWithItsCaption) {
  std::vector<Place> places = {
      {"GroupBox1", "F1", {5, 0, 113, 169}, ""},    {"GroupBox2", "F1", {120, 0, 113, 169}, ""},
      {"GroupBox3", "F1", {235, 0, 113, 169}, ""},  {"EdTx", "F1", {8, 175, 340, 20}, "送信データ"},
      {"Me1", "F1", {5, 192, 343, 87}, ""},         {"Label4", "F1", {5, 283, 48, 12}, "送信間隔"},
      {"EdTm", "F1", {56, 281, 41, 20}, "500"},     {"Label3", "F1", {101, 285, 15, 12}, "ms"},
      {"Label1", "F1", {152, 283, 24, 12}, "繰返"}, {"EdCnt", "F1", {179, 281, 70, 20}, "0"},
      {"LbCnt", "F1", {253, 285, 12, 12}, "回"},
  };
  const char* const boxes[] = {"GroupBox1", "GroupBox2", "GroupBox3"};
  for (int port = 1; port <= 30; ++port) {
    // Ports 1–10, 11–20 and 21–30 fill the three group boxes, ten rows 16 pixels apart; for
    // example COM12 gives k = 1 and GroupBox2, so its name label sits at (8, 24) and is 37 wide
    // because the name has two digits.
    const int k = (port - 1) % 10;
    const char* box = boxes[(port - 1) / 10];
    const std::string name = "COM" + std::to_string(port);
    places.push_back({name, box, {8, 8 + 16 * k, port < 10 ? 31 : 37, 12}, name.c_str()});
    places.push_back({"COM_S" + std::to_string(port), box, {56, 8 + 16 * k, 47, 12}, "38400,E,8"});
  }

  // Shown first, because isVisible is true only for children of a window that has been shown.
  F1().show();
  for (const Place& place : places) {
    QWidget& control = Find(place.name.c_str());
    EXPECT_EQ(control.parentWidget()->objectName(), place.parent) << place.name;
    EXPECT_EQ(control.geometry(), place.geometry) << place.name;
    EXPECT_EQ(TextOf(control), place.text) << place.name;
    EXPECT_TRUE(control.isVisible()) << place.name;
    if (auto* label = qobject_cast<QLabel*>(&control)) {
      EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
          << place.name << ": the caption fits its label, narrowed where it must be";
      EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 12) << place.name;
    }
  }
}

TEST_F(Window, IsFixedInSizeWithTheCaptionPlaceFontAndIcon) {
  F1().show();
  EXPECT_EQ(F1().objectName(), "F1");
  EXPECT_EQ(F1().windowTitle(), "Tamarind");
  // Equal minimum and maximum sizes, together with the missing maximize button, are what keep the
  // window from being resized.
  EXPECT_EQ(F1().size(), QSize(351, 301));
  EXPECT_EQ(F1().minimumSize(), QSize(351, 301)) << "cannot be resized";
  EXPECT_EQ(F1().maximumSize(), QSize(351, 301)) << "cannot be resized";
  EXPECT_FALSE(F1().windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(F1().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(F1().windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(F1().pos(), QPoint(192, 125));

  const QFontInfo font(Label("Label4").font());
  EXPECT_EQ(font.family(), "IPAPGothic") << "the design font's metric-compatible stand-in";
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_TRUE(F1().windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(Window, RecordsAndLastLineAreReadOnlyAndTheRecordsNeitherWrapNorScroll) {
  auto& records = dynamic_cast<RecordsView&>(Find<QWidget>("Me1"));
  EXPECT_EQ(records.frameShape(), QFrame::StyledPanel) << "framed like an edit";
  EXPECT_EQ(records.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(records.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  auto& last_sent = Find<QLineEdit>("EdTx");
  EXPECT_TRUE(last_sent.isReadOnly());
  EXPECT_FALSE(last_sent.hasFrame());
  // With no frame and the window's background as its base colour, the read-only edit reads as
  // plain text on the window.
  EXPECT_EQ(last_sent.palette().color(QPalette::Base), F1().palette().color(QPalette::Window));
}

TEST_F(Window, NoControlIsATabStop) {
  // Checks the focus policy of every child widget, then checks that pressing Tab in the interval
  // edit sends focus to no other control.
  for (QWidget* widget : F1().findChildren<QWidget*>()) {
    EXPECT_FALSE(widget->focusPolicy() & Qt::TabFocus)
        << widget->objectName().toStdString() << " " << widget->metaObject()->className();
  }
  F1().show();
  // Focus goes only to widgets of the active window, so the window is made active before setFocus.
  QApplication::setActiveWindow(&F1());
  auto& interval = Find<QLineEdit>("EdTm");
  interval.setFocus();
  PressKey(interval, Qt::Key_Tab);
  // Without a window manager the edit may never get focus, so a null focus widget also passes;
  // only focus landing on another control fails.
  EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == &interval);
}

TEST_F(Window, TimersArePreciseThePollTimerRunsFromTheStartTheStepTimerNot) {
  const auto& poll = Find<QTimer>("Timer1");
  const auto& step = Find<QTimer>("Timer2");
  EXPECT_TRUE(poll.isActive()) << "counting before the creation sequence";
  // The poll timer runs from construction at 3000 ms; precise timers keep their millisecond
  // intervals instead of the coarse timer's tolerance.
  EXPECT_EQ(poll.interval(), 3000);
  EXPECT_EQ(poll.timerType(), Qt::PreciseTimer);
  EXPECT_FALSE(step.isActive());
  EXPECT_EQ(step.interval(), 100);
  EXPECT_EQ(step.timerType(), Qt::PreciseTimer);
}

TEST_F(Window, TheCoreSwitchesTheStepTimerAtOnceNotWhenItsHandlerReturns) {
  auto& step = Find<QTimer>("Timer2");
  F1();
  ASSERT_NE(model.timers.step_switch, nullptr) << "the window is switched through the presenter";
  // The switch must change the QTimer before the call returns, with no turn of the event loop in
  // between.
  model.timers.step_switch->SwitchStepTimer(true);
  EXPECT_TRUE(step.isActive());
  model.timers.step_switch->SwitchStepTimer(false);
  EXPECT_FALSE(step.isActive());
}

TEST_F(Window, TypingStopsAtTheLimitButProgramTextsAreNotCut) {
  // The file's seven characters reach the interval edit's typing limit: the eighth key typed is
  // refused, yet Backspace still works and each change reaches `model.typed`.
  WriteFile(kSettingsFileName, SettingsText("1234567", "0"));
  F1().RunStartupSequence();
  auto& interval = Find<QLineEdit>("EdTm");
  EXPECT_EQ(interval.text(), "1234567") << "a text from the file is kept whole";
  Type(interval, "8");
  EXPECT_EQ(interval.text(), "1234567") << "no more may be typed";
  PressKey(interval, Qt::Key_Backspace);
  EXPECT_EQ(interval.text(), "123456") << "but it may be shortened";
  EXPECT_EQ(model.typed.send_interval, "123456");

  auto& repeat = Find<QLineEdit>("EdCnt");
  repeat.setFocus();
  // EdCnt holds the default 0, so typing twelve digits after it stops once the text reaches nine
  // characters, 0 followed by 12345678.
  Type(repeat, "123456789012");
  EXPECT_EQ(repeat.text(), "012345678") << "9 characters typed after the 0";
  EXPECT_EQ(model.typed.repeat_count, "012345678");
}

TEST_F(Window, APastedLineBreakAndWhatFollowsItAreDropped) {
  F1().RunStartupSequence();
  auto& repeat = Find<QLineEdit>("EdCnt");
  // Cleared first, so the edit's text afterwards is exactly what the paste kept.
  repeat.clear();
  QGuiApplication::clipboard()->setText("12\r\n34");
  repeat.paste();
  EXPECT_EQ(repeat.text(), "12");
  EXPECT_EQ(model.typed.repeat_count, "12") << "one line, so the settings file keeps its shape";
}

TEST_F(Window, WithoutASettingsFileShowsTheDefaults) {
  F1().RunStartupSequence();
  for (int port = 1; port <= 30; ++port) {
    EXPECT_EQ(Label("COM_S" + std::to_string(port)).text(), "38400,E,8") << port;
  }
  EXPECT_EQ(Find<QLineEdit>("EdTm").text(), "500");
  EXPECT_EQ(Find<QLineEdit>("EdCnt").text(), "0");
}

TEST_F(Window, AnIntervalOf1000InTheFileShowsInEdTm) {
  WriteFile(kSettingsFileName, SettingsText("1000", "5", "9600,N,8"));
  F1().RunStartupSequence();
  EXPECT_EQ(Find<QLineEdit>("EdTm").text(), "1000");
  EXPECT_EQ(Find<QLineEdit>("EdCnt").text(), "5");
  EXPECT_EQ(Label("COM_S30").text(), "9600,N,8");
}

TEST_F(Window, SettingsBytesShowAsLatin1WhereTheyAreNoUtf8AndStayBytes) {
  // Two lines placed before a normal settings text become the settings of COM1 and COM2: one
  // holding the lone byte 0xC9, which is not valid UTF-8 and is shown as É, the other looking like
  // markup.
  WriteFile(kSettingsFileName, "9600,\xC9,8\r\n<b>bold</b>\r\n" + SettingsText("500", "0"));
  F1().RunStartupSequence();
  EXPECT_EQ(Label("COM_S1").text(), "9600,É,8");
  EXPECT_EQ(Label("COM_S2").text(), "<b>bold</b>") << "never taken as markup";
  // The model keeps the raw byte; only the label shows its Latin-1 reading.
  EXPECT_EQ(model.ports.Slot(1).settings.text(), "9600,\xC9,8");
}

TEST_F(Window, ASettingsFileHeldOpenForWritingShowsTheErrorAndSkipsTheProbe) {
  WriteFile(kSettingsFileName, SettingsText("500", "0"));
  // A descriptor held open for writing during start-up is what makes the window report the
  // settings file as not openable; it is closed right after, so only start-up meets it.
  const int writer = ::open(kSettingsFileName, O_WRONLY | O_APPEND);
  F1().RunStartupSequence();
  ::close(writer);
  F1().show();

  const auto boxes = OpenErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "shown without blocking the event loop";
  EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
  EXPECT_EQ(boxes[0]->windowTitle(), "Tamarind");
  EXPECT_EQ(boxes[0]->text(), "ファイル Tamarindinf.txt は開けません.");
  for (int port = 1; port <= 30; ++port) {
    EXPECT_EQ(Label("COM" + std::to_string(port)).foregroundRole(), QPalette::Dark) << port;
  }
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "<missing>") << "no start-up header";
  EXPECT_TRUE(Find<QTimer>("Timer1").isActive()) << "the poll timer still runs";
}

TEST_F(Window, AFailedSaveAsksOnceAndALaterCloseThatCanSaveSaves) {
  bool closed = false;
  F1().SetOnClosed([&closed] { closed = true; });
  F1().RunStartupSequence();
  F1().show();
  // A directory under the settings file's name makes the save on close fail.
  std::filesystem::create_directory(kSettingsFileName);

  EXPECT_FALSE(F1().close());
  EXPECT_TRUE(F1().isVisible());
  EXPECT_FALSE(closed);
  ASSERT_EQ(OpenErrorBoxes().size(), 1u);
  EXPECT_EQ(OpenErrorBoxes()[0]->text(), "ファイル Tamarindinf.txt は開けません.");

  // Removing the directory lets the next save succeed; the 7 typed after the default 0 shows that
  // the file gets the current edits, 500 and 07.
  std::filesystem::remove(kSettingsFileName);
  Type(Find("EdCnt"), "7");
  EXPECT_TRUE(F1().close());
  EXPECT_TRUE(closed);
  EXPECT_EQ(F1().ExitStatus(), kExitChecksPassed);
  EXPECT_EQ(ReadFile(kSettingsFileName), SettingsText("500", "07"));
}

TEST_F(Window, ASecondCloseThatCannotSaveEitherEndsWithoutSaving) {
  bool closed = false;
  F1().SetOnClosed([&closed] { closed = true; });
  F1().RunStartupSequence();
  F1().show();
  std::filesystem::create_directory(kSettingsFileName);

  EXPECT_FALSE(F1().close());
  ASSERT_EQ(OpenErrorBoxes().size(), 1u);
  // Saving still fails, but the user has already been told once, so this close goes through and
  // the exit status records the unsaved settings.
  EXPECT_TRUE(F1().close()) << "asked once already";
  EXPECT_TRUE(closed);
  EXPECT_EQ(F1().ExitStatus(), kExitSettingsNotSaved);
  EXPECT_TRUE(std::filesystem::is_directory(kSettingsFileName)) << "nothing saved";
}

TEST_F(Window, PortMapAndLogProblemsAreShownOnceWithoutABox) {
  std::string map = ReadFile("Tamarindports.txt");
  // The map gains a COM31 line, beyond the thirty ports, and a directory takes the log's name;
  // both problems must reach the tooltip and the caption mark, not a box.
  WriteFile("Tamarindports.txt", map + "COM31=/dev/null\n");
  std::filesystem::create_directory("RxDataLog.txt");
  F1().RunStartupSequence();

  EXPECT_EQ(F1().windowTitle(), "Tamarind (!)");
  const std::string tip = F1().toolTip().toStdString();
  EXPECT_NE(tip.find("COM31=/dev/null"), std::string::npos) << tip;
  EXPECT_NE(tip.find("RxDataLog.txt"), std::string::npos) << tip;
  EXPECT_TRUE(OpenErrorBoxes().empty());
}

TEST_F(Window, AnUnreadablePortMapLeavesEveryPortWithoutADeviceAndSaysSo) {
  std::filesystem::remove("Tamarindports.txt");
  std::filesystem::create_directory("Tamarindports.txt");
  // The probe opens what the map leads to: go no further unless it leads nowhere.
  const PortMap map = PortMap::Read();
  for (const PortSlot& slot : model.ports.slots)
    ASSERT_EQ(map.DevicePath(slot.name), "") << slot.name;

  ::testing::internal::CaptureStderr();
  F1().RunStartupSequence();
  // Stderr is captured around start-up alone, so the line found below comes from this sequence.
  const std::string printed = ::testing::internal::GetCapturedStderr();

  const std::string why =
      "Tamarindports.txt could not be read (not a regular file): no port has a device";
  EXPECT_EQ(F1().windowTitle(), "Tamarind (!)");
  EXPECT_EQ(F1().toolTip().toStdString(), why);
  EXPECT_NE(printed.find("tamarind: " + why + "\n"), std::string::npos) << printed;
  EXPECT_TRUE(OpenErrorBoxes().empty());
  for (const PortSlot& slot : model.ports.slots) {
    EXPECT_EQ(slot.availability, Availability::NoDevice) << slot.name;
  }
}

// Three pseudo-terminals, made before the window's fixture maps COM2, COM15 and COM30 to them.
struct ThreeDevices {
  PtyDevice com2, com15, com30;
};

// A timer's handler run at once, as if the timer had fired.
void Fire(QTimer& timer) {
  // Emitting timeout through the meta-object runs the connected handlers at once, whether or not
  // the timer is active.
  QMetaObject::invokeMethod(&timer, "timeout");
}

// Bases are built in declaration order, before any member, so ThreeDevices comes first: as a
// member, its terminals would not yet exist when Window's constructor writes their paths into the
// map.
class WindowWithPorts : private ThreeDevices, public Window {
 protected:
  WindowWithPorts() : Window({{2, com2.path()}, {15, com15.path()}, {30, com30.path()}}) {}
  using ThreeDevices::com15;
  using ThreeDevices::com2;

  // Starts the window on the fake clock; the tests fire its timers by hand.
  void StartOnFakeClock() {
    // Set before the window is built and started, so the fake clock is in place from the first
    // step.
    model.clock = &clock;
    F1().RunStartupSequence();
  }
  // Fires the step timer, 100 ms apart, until the job has ended.
  void StepToTheEnd() {
    auto& step = Find<QTimer>("Timer2");
    // At most 20 ticks, 2000 ms of fake time, so a job that never ends stops the loop instead of
    // hanging it; each tick moves the clock 100 ms first so that a step can fall due.
    for (int tick = 0; tick < 20 && step.isActive(); ++tick) {
      clock.Advance(100);
      Fire(step);
    }
  }

  FakeClock clock;
};

TEST_F(WindowWithPorts, ALogFailureIsSaidInEachJobThatMeetsItAndTheMarkGoesWhenTheLogIsWritten) {
  StartOnFakeClock();
  auto& poll = Find<QTimer>("Timer1");
  // Two records and an empty line per job.
  const auto run_job = [&] {
    WriteFile("TxData.txt", "COM2,a\r\nCOM2,b\r\n");
    Fire(poll);
    StepToTheEnd();
    EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job ran to its end";
  };
  const std::string why = "Cannot write the receive log RxDataLog.txt: Is a directory";
  // The log written at start-up is moved aside so that a directory can take its name.
  std::filesystem::rename("RxDataLog.txt", "RxDataLog-before.txt");

  ::testing::internal::CaptureStderr();
  // Stderr capture has started before the first failure, so the messages of all three jobs are
  // counted.
  std::filesystem::create_directory("RxDataLog.txt");
  run_job();
  EXPECT_EQ(F1().windowTitle(), "Tamarind (!)");
  EXPECT_EQ(F1().toolTip().toStdString(), why);
  std::filesystem::remove("RxDataLog.txt");
  run_job();
  EXPECT_EQ(F1().windowTitle(), "Tamarind") << "the log is written again";
  EXPECT_EQ(F1().toolTip().toStdString(), "");
  std::filesystem::rename("RxDataLog.txt", "RxDataLog-job2.txt");
  std::filesystem::create_directory("RxDataLog.txt");
  run_job();
  EXPECT_EQ(F1().windowTitle(), "Tamarind (!)") << "job 3 meets the failure again";
  const std::string said = ::testing::internal::GetCapturedStderr();

  // Job 2 writes the log and clears the mark, so job 3 reports the failure afresh: two messages in
  // all.
  EXPECT_EQ(Occurrences(said, why), 2u) << "once in job 1 and once in job 3:\n" << said;
  EXPECT_TRUE(OpenErrorBoxes().empty());
}

TEST_F(WindowWithPorts, AJobFileItsWriterHoldsShowsOneBoxThatGoesWhenTheJobRuns) {
  StartOnFakeClock();
  auto& poll = Find<QTimer>("Timer1");
  WriteFile("TxData.txt", "COM2,a\r\n");
  // Another process holds the job file open for writing, and each poll meets it as a file it
  // cannot open.
  std::optional<testing::FileWriterProcess> writer(std::in_place, "TxData.txt");
  ::testing::internal::CaptureStderr();
  Fire(poll);
  // Two polls against the held file still leave one box, so the message is not repeated while the
  // hold lasts.
  Fire(poll);
  ASSERT_EQ(OpenErrorBoxes().size(), 1u);
  EXPECT_EQ(OpenErrorBoxes()[0]->text(), "ファイル TxData.txt は開けません.");

  writer.reset();
  // Once the writer is gone, this poll can open the file, and the box closes as the job starts.
  Fire(poll);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(OpenErrorBoxes().empty()) << "the hold has ended";
  EXPECT_TRUE(Find<QTimer>("Timer2").isActive()) << "the job runs";
  StepToTheEnd();
}

TEST_F(WindowWithPorts, APortWhoseCheckFailedIsRedAndTheCaptionCountsTheFailuresUntilTheNextJob) {
  StartOnFakeClock();
  auto& poll = Find<QTimer>("Timer1");
  const QColor text = F1().palette().color(QPalette::WindowText);
  const auto colour = [this](const char* port) {
    QLabel& name = Label(port);
    return name.palette().color(name.foregroundRole());
  };

  // The third line cannot be used: it would reach COM3.
  WriteFile("TxData.txt", "COM2,COM15,AT<0d>\r\n#expect OK\r\n#expect COM3,OK\r\n");
  Fire(poll);
  com2.Write("ERROR\r\n");
  com15.Write("OK\r\n");
  com2.WaitUntilReadable();
  com15.WaitUntilReadable();
  StepToTheEnd();
  ASSERT_EQ(ReadFile("TxData.txt"), "") << "the job ran to its end";
  // COM2 answered ERROR where OK was expected, so its name turns pure red, while COM15 answered OK
  // and keeps the text colour.
  EXPECT_EQ(colour("COM2"), QColor(0xff, 0, 0));
  EXPECT_EQ(colour("COM15"), text);
  EXPECT_EQ(F1().windowTitle(), "Tamarind — 1 failed (!)");
  EXPECT_NE(F1().toolTip().toStdString().find("line 3 ignored"), std::string::npos);

  WriteFile("TxData.txt", "COM15,x\r\n");
  // The next job's first poll drops the failure colour, and the caption shows that job's step in
  // place of the failure count.
  Fire(poll);
  EXPECT_EQ(colour("COM2"), text) << "the next job has started";
  EXPECT_EQ(F1().windowTitle(), "Tamarind — pass 1/1, step 1/1") << "its step, no failure";
}

TEST_F(WindowWithPorts, EveryNameIsGreyBeforeTheProbeAndMappedPortsTurnToTextColour) {
  for (int port = 1; port <= 30; ++port) {
    QLabel& name = Label("COM" + std::to_string(port));
    EXPECT_EQ(name.foregroundRole(), QPalette::Dark) << port;
    EXPECT_EQ(name.palette().color(name.foregroundRole()), F1().palette().color(QPalette::Dark));
  }

  F1().RunStartupSequence();

  for (int port = 1; port <= 30; ++port) {
    QLabel& name = Label("COM" + std::to_string(port));
    // Only the three ports the fixture mapped to pseudo-terminals turn to WindowText; COM16, for
    // example, stays Dark, and its tooltip says the map has no device for it.
    const bool mapped = port == 2 || port == 15 || port == 30;
    EXPECT_EQ(name.foregroundRole(), mapped ? QPalette::WindowText : QPalette::Dark) << port;
  }
  EXPECT_EQ(Label("COM15").toolTip().toStdString(), "COM15 → " + com15.path() + ": available");
  EXPECT_EQ(Label("COM16").toolTip().toStdString(), "COM16: no device in the port map");
}

}  // namespace
}  // namespace tamarind
