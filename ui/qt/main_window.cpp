#include "ui/qt/main_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "engine/run_control.h"
#include "ports/port_readiness.h"
#include "ui/qt/records_view.h"
#include "ui/tf1_layout.h"
#include "ui/window_texts.h"

namespace tamarind {
namespace {

QString Shown(const std::string& bytes) {
  return QString::fromStdString(DisplayText(bytes));
}

void SyncTimer(QTimer& timer, bool enabled) {
  // Enabling starts the period afresh; a timer that stays enabled keeps its rhythm.
  if (enabled && !timer.isActive()) timer.start();
  if (!enabled && timer.isActive()) timer.stop();
}

QFont WindowFont() {
  // fontconfig knows no alias for the design font; the Japanese P gothic face stands in for it.
  QFont::insertSubstitution(QString::fromUtf8(kWindowFontFamily),
                            QString::fromUtf8(kWindowFontStandIn));
  QFont font(QString::fromUtf8(kWindowFontFamily));
  font.setPixelSize(kWindowFontPixels);
  return font;
}

// The stand-in face's Latin letters are wider at 12 px than the design font's, for which the labels
// were sized: narrow a caption that would not fit its label rather than cut it off.
void SetCaption(QLabel& label, const QString& caption) {
  if (label.text() == caption) return;  // already fitted
  label.setText(caption);
  constexpr int kNarrowest = 60;  // percent of the normal width
  QFont font = label.font();
  int stretch = QFont::Unstretched;
  const auto width_at = [&](int percent) {
    font.setStretch(percent);
    return QFontMetrics(font).horizontalAdvance(caption);
  };
  const int full_width = width_at(stretch);
  if (full_width > label.width()) {
    stretch = std::max(kNarrowest, 100 * label.width() / full_width);
    while (stretch > kNarrowest && width_at(stretch) > label.width()) --stretch;
  }
  font.setStretch(stretch);
  label.setFont(font);
}

// A failed check's red is set in the label's own palette; the other colours are roles of the
// window's palette, which a label without its own palette follows.
void SetColour(QLabel& label, NameLabelColour colour) {
  switch (colour) {
    case NameLabelColour::Text:
    case NameLabelColour::Unavailable:
      label.setPalette(QPalette());
      label.setForegroundRole(colour == NameLabelColour::Text ? QPalette::WindowText
                                                              : QPalette::Dark);
      return;
    case NameLabelColour::CheckFailed: {
      QPalette palette = label.palette();
      palette.setColor(QPalette::WindowText, QColor::fromRgb(kCheckFailedRgb));
      label.setPalette(palette);
      label.setForegroundRole(QPalette::WindowText);
      return;
    }
  }
}

}  // namespace

// One of the two number fields. The typing limit applies to what the user types only: a longer
// text set by the program is kept, and the user may still shorten it.
struct MainWindow::NumberField {
  QLineEdit* edit = nullptr;
  int max_typed = 0;
  std::function<void(std::string)> typed;  // hands an accepted edit to the presenter
  QString last_text;                       // the field's text after the last accepted change

  void Set(const std::string& bytes) {
    last_text = Shown(bytes);
    edit->setText(last_text);
  }

  // A user edit: refused when it makes the text longer than the limit, else handed on.
  // A pasted line break and what follows it are dropped, as a one-line field does: the text goes
  // into the settings file as one line.
  void Edited() {
    QString text = edit->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) {
        text.truncate(i);
        edit->setText(text);
        break;
      }
    }
    if (text.size() > max_typed && text.size() > last_text.size()) {
      const int cursor = edit->cursorPosition() - static_cast<int>(text.size() - last_text.size());
      edit->setText(last_text);
      edit->setCursorPosition(std::max(cursor, 0));
      return;
    }
    last_text = text;
    typed(text.toStdString());
  }
};

MainWindow::MainWindow(Model& model, ProgramOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      presenter_(model, *this, options) {
  setObjectName("F1");
  setWindowTitle(kWindowCaption);
  setWindowIcon(QIcon(":/tamarind/tamarind.png"));
  setFont(WindowFont());
  setFixedSize(kClientWidth, kClientHeight);
  move(kWindowLeft, kWindowTop);
  BuildControls();

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName("Timer1");
  Timer1_->setTimerType(Qt::PreciseTimer);
  Timer1_->setInterval(kPollPeriodMs);
  connect(Timer1_, &QTimer::timeout, this, [this] { Apply(presenter_.PollTick()); });

  Timer2_ = new QTimer(this);
  Timer2_->setObjectName("Timer2");
  Timer2_->setTimerType(Qt::PreciseTimer);
  Timer2_->setInterval(kStepPeriodMs);
  connect(Timer2_, &QTimer::timeout, this, [this] { Apply(presenter_.StepTick()); });

  Apply(presenter_.Refresh());  // starts Timer1 as the model says, before the start-up sequence
}

MainWindow::~MainWindow() = default;

void MainWindow::SwitchStepTimer(bool on) {
  if (on) {
    Timer2_->start();
  } else {
    Timer2_->stop();
  }
}

void MainWindow::BuildControls() {
  std::map<std::string, QWidget*> boxes;
  for (const ControlPlace& place : Tf1Layout()) {
    QWidget* parent = place.parent.empty() ? this : boxes.at(place.parent);
    const QString caption = QString::fromUtf8(place.caption);
    QWidget* control = nullptr;
    switch (place.kind) {
      case ControlKind::GroupBox:
        control = boxes[place.name] = new QGroupBox(parent);
        break;
      case ControlKind::NameLabel:
      case ControlKind::SettingsLabel:
      case ControlKind::Label: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);  // settings texts are bytes, never markup
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(place.left, place.top, place.width, place.height);
        SetCaption(*label, caption);
        const auto index = static_cast<std::size_t>(place.port - 1);
        if (place.kind == ControlKind::NameLabel) name_labels_[index] = label;
        if (place.kind == ControlKind::SettingsLabel) settings_labels_[index] = label;
        control = label;
        break;
      }
      case ControlKind::LastSent: {
        EdTx_ = new QLineEdit(parent);
        EdTx_->setReadOnly(true);
        EdTx_->setFrame(false);
        QPalette face = EdTx_->palette();
        face.setColor(QPalette::Base, face.color(QPalette::Window));
        EdTx_->setPalette(face);
        // It fills its own background, in the window's colour as before: a new line then repaints
        // the field alone, not the window behind it too.
        EdTx_->setBackgroundRole(QPalette::Window);
        EdTx_->setAutoFillBackground(true);
        control = EdTx_;
        break;
      }
      case ControlKind::Records:
        Me1_ = new RecordsView(presenter_.Records(), parent);
        control = Me1_;
        break;
      case ControlKind::NumberEdit: {
        auto* edit = new QLineEdit(parent);
        auto field = std::make_unique<NumberField>();
        field->edit = edit;
        field->max_typed = place.max_typed;
        const bool interval = place.name == "EdTm";
        field->typed = [this, interval](std::string text) {
          if (interval) {
            presenter_.SendIntervalTyped(std::move(text));
          } else {
            presenter_.RepeatCountTyped(std::move(text));
          }
        };
        NumberField* raw = field.get();
        connect(edit, &QLineEdit::textEdited, this, [raw] { raw->Edited(); });
        (interval ? EdTm_ : EdCnt_) = edit;
        (interval ? EdTm_field_ : EdCnt_field_) = std::move(field);
        control = edit;
        break;
      }
    }
    control->setObjectName(QString::fromStdString(place.name));
    control->setGeometry(place.left, place.top, place.width, place.height);
    // No control is a tab stop; the edits still take the focus when clicked.
    const bool clickable = place.kind == ControlKind::NumberEdit ||
                           place.kind == ControlKind::Records ||
                           place.kind == ControlKind::LastSent;
    control->setFocusPolicy(clickable ? Qt::ClickFocus : Qt::NoFocus);
  }
}

void MainWindow::RunStartupSequence() {
  Apply(presenter_.Start());
}

void MainWindow::CloseWithNobodyToAsk() {
  next_close_asker_ = CloseAsker::NobodyToAsk;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const CloseAsker asker = std::exchange(next_close_asker_, CloseAsker::User);
  const CloseDecision::Outcome outcome = presenter_.Close(asker);
  if (!outcome.close) {
    event->ignore();
    ShowError(*outcome.error);
    return;
  }
  event->accept();
  if (on_closed_) on_closed_();
}

void MainWindow::Apply(const PresenterChanges& changes) {
  for (const PortChange& change : changes.ports) ApplyPort(change);
  if (changes.last_sent) EdTx_->setText(Shown(*changes.last_sent));
  if (changes.records) Me1_->Take(*changes.records);
  if (changes.send_interval) EdTm_field_->Set(*changes.send_interval);
  if (changes.repeat_count) EdCnt_field_->Set(*changes.repeat_count);
  if (changes.send_interval_editable) EdTm_->setEnabled(*changes.send_interval_editable);
  if (changes.poll_timer_on) SyncTimer(*Timer1_, *changes.poll_timer_on);
  if (changes.step_timer_on) SyncTimer(*Timer2_, *changes.step_timer_on);
  // The problems in the tooltip; the caption carries their mark.
  if (changes.problems) setToolTip(QString::fromStdString(*changes.problems));
  if (changes.caption) setWindowTitle(QString::fromStdString(*changes.caption));
  if (changes.error_ended) CloseError(*changes.error_ended);
  if (changes.error) ShowError(*changes.error);
  if (changes.close_after_job) {
    // Closed the normal way once the handler that completed the job has returned. A close that
    // cannot save the settings says why; the program ends all the same, with the job's status,
    // since nobody is there to try again.
    QTimer::singleShot(0, this, [this] { CloseWithNobodyToAsk(); });
  }
  WatchAnswers();
}

void MainWindow::WatchAnswers() {
  const AnswerWatch watch = presenter_.WatchedAnswers();
  std::map<std::intptr_t, QSocketNotifier*> kept;
  for (const PortHandle port : watch.ports) {
    const std::intptr_t descriptor = ReadinessDescriptor(port);
    if (descriptor < 0) continue;
    const auto found = answer_notifiers_.find(descriptor);
    if (found != answer_notifiers_.end()) {
      kept.emplace(*found);
      answer_notifiers_.erase(found);
      continue;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Apply(presenter_.AnswersIn()); });
    kept.emplace(descriptor, notifier);
  }
  // A notifier may be the one whose signal runs this: off now, gone once it has returned.
  for (auto& [descriptor, notifier] : answer_notifiers_) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  answer_notifiers_ = std::move(kept);
  if (watch.now && !answers_asked_now_) {
    answers_asked_now_ = true;
    QTimer::singleShot(0, this, [this] {
      answers_asked_now_ = false;
      Apply(presenter_.AnswersIn());
    });
  }
}

void MainWindow::ApplyPort(const PortChange& change) {
  const PortView& port = change.view;
  const auto index = static_cast<std::size_t>(port.number - 1);
  QLabel& name = *name_labels_[index];
  if (change.colour_changed) SetColour(name, port.colour);
  if (!change.text_changed) return;
  SetCaption(name, Shown(port.name));
  name.setToolTip(QString::fromStdString(port.description));
  SetCaption(*settings_labels_[index], Shown(port.settings));
}

void MainWindow::CloseError(const std::string& text) {
  for (QMessageBox* open : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
    if (open->isVisible() && open->text() == Shown(text)) open->close();
  }
}

void MainWindow::ShowError(const std::string& text) {
  // A failure that repeats at every tick while nobody is there to close its box (a job file held
  // open all night) must not pile up boxes without end: one open box per text is enough.
  for (const QMessageBox* open : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
    if (open->isVisible() && open->text() == Shown(text)) return;
  }
  // Opened, not executed: the handler has ended and the timers go on ticking behind the box.
  auto* box =
      new QMessageBox(QMessageBox::Critical, kWindowCaption, Shown(text), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace tamarind
