/*
 * Paints the job's records as single-line rows in a scroll area with no scroll bars, reading the
 * text where the records are kept and keeping the scroll place and selection in a RecordsInView.
 * Take brings that state up to the records and asks for a repaint. paintEvent then lays out only
 * the rows in view, reusing the QStaticText of any row it painted last time with the same record
 * number. Resizes and font changes refit the count of whole rows. Wheel, key and mouse events
 * become ScrollBy, PressOn or DragTo calls, or a sideways pixel offset bounded by the widest row
 * painted so far.
 */
#include "ui/qt/records_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "ui/window_texts.h"

namespace tamarind {
namespace {

constexpr int kMargin = 4;           // around the rows, as an edit control's document margin
constexpr int kWheelStep = 120;      // eighths of a degree: one notch of a wheel
constexpr int kSidewaysColumns = 3;  // average characters a horizontal step scrolls

// A row's text as painted: one line whatever its characters. A line or paragraph separator
// would break it, so those show as U+FFFD.
QString PaintedText(const QString& shown) {
  QString text = shown;
  for (const QChar breaking : {QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
    text.replace(breaking, QChar::ReplacementCharacter);
  }
  return text;
}

}  // namespace

RecordsView::RecordsView(const JobRecords& records, QWidget* parent)
    : QAbstractScrollArea(parent), records_(records) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  // Starts as a clear: at the top, following the newest, nothing selected; rows in view stay 1
  // until the first resize fits them.
  in_view_.Take(records_, {true, 0});
}

QString RecordsView::RowText(std::size_t row) const {
  // The records change only in a handler, which the window follows with Take; until then (a
  // paint in between) a row they no longer hold reads empty.
  if (row >= records_.lines.Count()) return {};
  return QString::fromStdString(DisplayText(records_.lines.WholeLine(row)));
}

int RecordsView::RowHeight() const {
  // At least 1 so that FitRows and RowAt never divide by zero.
  return std::max(1, QFontMetrics(font()).height());
}

void RecordsView::FitRows() {
  // E.g. a viewport 100 px high with 15 px rows: (100 - 8) / 15 = 6 whole rows; one shorter than a
  // row still gets 1.
  const int height = viewport()->height() - 2 * kMargin;
  in_view_.SetRowsInView(static_cast<std::size_t>(std::max(1, height / RowHeight())));
}

void RecordsView::Take(const RecordsShown::Update& update) {
  in_view_.Take(records_, update);
  // Width measured on the previous job's rows would let the view scroll past the new ones, so the
  // sideways state starts again.
  if (update.clear) {
    widest_ = 0;
    left_ = 0;
  }
  viewport()->update();
}

void RecordsView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  painter.setFont(font());
  const int row_height = RowHeight();
  const QRect area = viewport()->rect();
  std::vector<ShapedRow> shaped;
  std::size_t row = in_view_.TopRow();
  // Bounded by the records too, for a paint that comes after they changed but before Take.
  const std::size_t rows = std::min(in_view_.RowCount(), records_.lines.Count());
  for (int top = kMargin; top < area.bottom() && row < rows; ++row) {
    const std::uint64_t number = in_view_.NumberOf(row);
    // Matched by record number, which a row keeps while the oldest records leave the front; rows
    // not painted this time drop out when shaped_ is replaced below, so only rows in view keep a
    // layout.
    const auto kept = std::find_if(shaped_.begin(), shaped_.end(),
                                   [number](const ShapedRow& old) { return old.number == number; });
    if (kept != shaped_.end()) {
      shaped.push_back(std::move(*kept));
    } else {
      QStaticText text(PaintedText(RowText(row)));
      text.setTextFormat(Qt::PlainText);
      text.prepare(QTransform(), font());
      shaped.push_back({number, std::move(text)});
    }
    const QStaticText& text = shaped.back().text;
    // Grows only, until a clear or font change, so scrolling back over short rows keeps the
    // sideways range.
    widest_ = std::max(widest_, static_cast<int>(text.size().width()));
    const bool selected = in_view_.IsSelected(row);
    if (selected) painter.fillRect(0, top, area.width(), row_height, palette().highlight());
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawStaticText(kMargin - left_, top, text);
    top += row_height;
  }
  shaped_ = std::move(shaped);
}

void RecordsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  FitRows();
}

void RecordsView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Layouts and widths were made with the old font, and the row height changed, so everything is
    // measured again.
    shaped_.clear();
    widest_ = 0;
    FitRows();
  }
}

void RecordsView::ScrollSideways(int pixels) {
  // E.g. widest row 500 px, viewport 300 px: up to 500 + 8 - 300 = 208 px; rows narrower than the
  // view give 0.
  const int widest_left = std::max(0, widest_ + 2 * kMargin - viewport()->width());
  const int left = std::clamp(left_ + pixels, 0, widest_left);
  if (left == left_) return;
  left_ = left;
  viewport()->update();
}

void RecordsView::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  if (angle.x() != 0) {
    // E.g. one notch right (x = 120) with 7 px average characters: -120 * 3 * 7 / 120 = -21 px.
    ScrollSideways(-angle.x() * kSidewaysColumns * fontMetrics().averageCharWidth() / kWheelStep);
  }
  // Small deltas from fine-grained wheels add up: three events of 40 make one notch, remainder 0;
  // integer division truncates toward zero, so -50 stays in the remainder. Each notch moves
  // wheelScrollLines rows, away from the user scrolling back.
  wheel_rest_ += angle.y();
  const int notches = wheel_rest_ / kWheelStep;
  wheel_rest_ -= notches * kWheelStep;
  if (notches != 0) {
    in_view_.ScrollBy(-static_cast<std::ptrdiff_t>(notches) * QApplication::wheelScrollLines());
    viewport()->update();
  }
  event->accept();
}

std::size_t RecordsView::RowAt(int y) const {
  const int offset = y - kMargin;
  // E.g. y = 40 with 15 px rows: (40 - 4) / 15 = 2, the third row in view; above the margin gives
  // -1, clamped to 0 below. The result can pass the last row; PressOn and DragTo clamp it.
  const int rows = offset >= 0 ? offset / RowHeight() : -1;
  const auto top = static_cast<std::ptrdiff_t>(in_view_.TopRow());
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, top + rows));
}

void RecordsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  // Without an earlier anchor an extending press starts a new selection.
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  in_view_.PressOn(RowAt(event->position().toPoint().y()),
                   extend ? RecordsInView::Press::Extend : RecordsInView::Press::Select);
  viewport()->update();
}

void RecordsView::mouseMoveEvent(QMouseEvent* event) {
  // Moves without the left button held are ignored.
  if (!(event->buttons() & Qt::LeftButton)) return;
  in_view_.DragTo(RowAt(event->position().toPoint().y()));
  viewport()->update();
}

void RecordsView::keyPressEvent(QKeyEvent* event) {
  const auto rows = static_cast<std::ptrdiff_t>(in_view_.RowsInView());
  const int column = fontMetrics().averageCharWidth() * kSidewaysColumns;
  // Standard sequences are tested first, so Ctrl+Home reaches MoveToStartOfDocument and plain Home
  // the sideways branch.
  if (event == QKeySequence::Copy) {
    CopySelected();
  } else if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::MoveToStartOfDocument) {
    in_view_.ScrollToStart();
  } else if (event == QKeySequence::MoveToEndOfDocument) {
    in_view_.ScrollToEnd();
  } else if (event->key() == Qt::Key_Up) {
    in_view_.ScrollBy(-1);
  } else if (event->key() == Qt::Key_Down) {
    in_view_.ScrollBy(1);
  } else if (event->key() == Qt::Key_PageUp) {
    in_view_.ScrollBy(-rows);
  } else if (event->key() == Qt::Key_PageDown) {
    in_view_.ScrollBy(rows);
  } else if (event->key() == Qt::Key_Left) {
    ScrollSideways(-column);
  } else if (event->key() == Qt::Key_Right) {
    ScrollSideways(column);
  } else if (event->key() == Qt::Key_Home) {
    // Home returns to the left edge.
    ScrollSideways(-left_);
  } else {
    // Unhandled keys go to the base class without a repaint.
    return QAbstractScrollArea::keyPressEvent(event);
  }
  viewport()->update();
}

void RecordsView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction("&Copy", [this] { CopySelected(); });
  copy->setShortcut(QKeySequence::Copy);
  const RecordsInView::Rows selected = in_view_.Selected();
  // Copy is disabled when the selection is empty.
  copy->setEnabled(selected.first != selected.end);
  menu.addSeparator();
  menu.addAction("Select All", [this] { SelectAll(); })->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

void RecordsView::CopySelected() const {
  const RecordsInView::Rows selected = in_view_.Selected();
  if (selected.first == selected.end) return;
  QString text;
  for (std::size_t row = selected.first; row < selected.end; ++row) {
    // CR LF only between rows, none after the last.
    if (row > selected.first) text += QLatin1String("\r\n");
    text += RowText(row);
  }
  QApplication::clipboard()->setText(text);
}

void RecordsView::SelectAll() {
  in_view_.SelectAll();
  viewport()->update();
}

}  // namespace tamarind
