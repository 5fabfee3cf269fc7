#pragma once

#include <QAbstractScrollArea>
#include <QStaticText>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/records_box.h"
#include "ui/records_in_view.h"
#include "ui/records_shown.h"

namespace tamarind {

// The records box: a read-only view over the job's records, one record a row, that lays out and
// paints only the rows in view. A step's records are taken in without touching the rows that are
// not shown, so a box of 10 000 records costs a step no more than one of ten. The user scrolls
// (wheel, arrow and page keys, Ctrl+Home and Ctrl+End), selects rows (press, Shift+press,
// dragging, Ctrl+A) and copies them (Ctrl+C, or the context menu): the selected records as they
// are shown, CR LF between them. No wrapping and no scroll bars; a long record runs off to the
// right. Reads the records where they are kept and never changes them.
class RecordsView final : public QAbstractScrollArea {
 public:
  RecordsView(const JobRecords& records, QWidget* parent);

  // The records changed as `update` says: shown from the next paint.
  void Take(const RecordsShown::Update& update);

  // The rows it holds and a row's text as it is shown and copied.
  std::size_t RowCount() const { return in_view_.RowCount(); }
  QString RowText(std::size_t row) const;
  const RecordsInView& InView() const { return in_view_; }

  // The selected rows to the clipboard; all rows selected.
  void CopySelected() const;
  void SelectAll();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int RowHeight() const;
  // The row at `y` in the viewport; above the first row in view it is the one before.
  std::size_t RowAt(int y) const;
  void ScrollSideways(int pixels);
  void FitRows();

  const JobRecords& records_;
  RecordsInView in_view_;
  int left_ = 0;        // pixels scrolled to the right
  int widest_ = 0;      // the widest row painted in this job
  int wheel_rest_ = 0;  // a wheel's eighths of a degree not yet a whole row

  // The rows painted last, laid out once: a row is shaped when it comes into view.
  struct ShapedRow {
    std::uint64_t number = 0;
    QStaticText text;
  };
  std::vector<ShapedRow> shaped_;
};

}  // namespace tamarind
