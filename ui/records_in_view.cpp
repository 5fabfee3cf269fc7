/*
 * Keeps the view place and the selection as record numbers, so they stay on the same records while
 * rows shift. first_number_ turns a row index into a number. Every scroll goes through
 * ScrollToNumber, which clamps the top between the first record and LastTop and sets follows_
 * exactly when the top is LastTop. Take and SetRowsInView move a following view to the newest.
 */
#include "ui/records_in_view.h"

#include <algorithm>

namespace tamarind {

void RecordsInView::SetRowsInView(std::size_t rows) {
  rows_in_view_ = std::max<std::size_t>(rows, 1);
  ScrollToNumber(follows_ ? LastTop() : top_);
}

void RecordsInView::Take(const JobRecords& records, const RecordsShown::Update& update) {
  count_ = records.lines.Count();
  // E.g. 105 records added and 100 kept: row 0 holds record 5.
  first_number_ = records.added - count_;
  if (update.clear) {
    top_ = first_number_;
    follows_ = true;
    anchor_.reset();
  }
  // A selection whose records all left goes; one that lost its oldest keeps the rest.
  if (anchor_ && std::max(*anchor_, focus_) < first_number_) anchor_.reset();
  if (anchor_) {
    anchor_ = std::max(*anchor_, first_number_);
    focus_ = std::max(focus_, first_number_);
  }
  ScrollToNumber(follows_ ? LastTop() : top_);
}

std::size_t RecordsInView::TopRow() const {
  return static_cast<std::size_t>(top_ - first_number_);
}

std::uint64_t RecordsInView::LastTop() const {
  // E.g. 100 rows held, 10 in view: the top is 90 past the first; fewer rows than fit keep the top
  // at the first.
  return first_number_ + (count_ > rows_in_view_ ? count_ - rows_in_view_ : 0);
}

void RecordsInView::ScrollToNumber(std::uint64_t top) {
  top_ = std::clamp(top, first_number_, LastTop());
  follows_ = top_ == LastTop();
}

void RecordsInView::ScrollBy(std::ptrdiff_t rows) {
  const auto by = static_cast<std::uint64_t>(rows < 0 ? -rows : rows);
  if (rows < 0) {
    // Subtracting at most the distance to the first record keeps the unsigned top from wrapping
    // below it.
    ScrollToNumber(top_ - std::min(by, top_ - first_number_));
  } else {
    ScrollToNumber(top_ + by);
  }
}

void RecordsInView::ScrollToStart() {
  ScrollToNumber(first_number_);
}

void RecordsInView::ScrollToEnd() {
  ScrollToNumber(LastTop());
}

void RecordsInView::PressOn(std::size_t row, Press press) {
  if (count_ == 0) return;
  const std::uint64_t number = NumberOf(std::min(row, count_ - 1));
  if (press == Press::Select || !anchor_) anchor_ = number;
  focus_ = number;
}

void RecordsInView::DragTo(std::size_t row) {
  if (!anchor_ || count_ == 0) return;
  focus_ = NumberOf(std::min(row, count_ - 1));
  if (focus_ < top_) ScrollToNumber(focus_);
  if (focus_ >= top_ + rows_in_view_) ScrollToNumber(focus_ + 1 - rows_in_view_);
}

void RecordsInView::SelectAll() {
  if (count_ == 0) return;
  anchor_ = first_number_;
  focus_ = NumberOf(count_ - 1);
}

RecordsInView::Rows RecordsInView::Selected() const {
  if (!anchor_ || count_ == 0) return {};
  const std::uint64_t first = std::min(*anchor_, focus_);
  // The newer end is clamped to the newest record held.
  const std::uint64_t last = std::min(std::max(*anchor_, focus_), NumberOf(count_ - 1));
  return {static_cast<std::size_t>(first - first_number_),
          static_cast<std::size_t>(last - first_number_ + 1)};
}

bool RecordsInView::IsSelected(std::size_t row) const {
  const Rows selected = Selected();
  return row >= selected.first && row < selected.end;
}

}  // namespace tamarind
