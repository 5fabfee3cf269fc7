#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/records_box.h"
#include "ui/records_shown.h"

namespace tamarind {

// What a records box shows of the job's records and which of them the user selected,
// toolkit-free: a window paints the rows from TopRow() on, as many as fit, and copies the
// selected ones. Rows are the records' lines, read where they are kept, never copied. A row is
// told by its record's number since the program started, so that the place in view and the
// selection stay on the same records while the oldest leave the front. While the box shows the
// newest record it follows the new ones as they come; once the user scrolls back it stays.
// Holds no control and no text.
class RecordsInView {
 public:
  // Whole rows that fit in the box (at least one).
  void SetRowsInView(std::size_t rows);
  std::size_t RowsInView() const { return rows_in_view_; }

  // Brings the view up to `records` after the change RecordsShown reported: a clear starts
  // afresh at the top with nothing selected; new records move the view along while it follows.
  void Take(const JobRecords& records, const RecordsShown::Update& update);

  // Rows held now (the records' lines), and the index of the first row in view.
  std::size_t RowCount() const { return count_; }
  std::size_t TopRow() const;
  bool FollowsNewest() const { return follows_; }
  // The number of the record in row `row`, counted since the program started: the same record
  // keeps its number while its row index falls as the oldest leave.
  std::uint64_t NumberOf(std::size_t row) const { return first_number_ + row; }

  // The user scrolls by `rows` (negative: back), to the start or to the end.
  void ScrollBy(std::ptrdiff_t rows);
  void ScrollToStart();
  void ScrollToEnd();

  // A press on row `row` selects it; with `extend` it selects from the last press to it, as does
  // dragging there. The view scrolls to keep the dragged-to row in view.
  enum class Press { Select, Extend };
  void PressOn(std::size_t row, Press press);
  void DragTo(std::size_t row);
  void SelectAll();

  // The selected rows as [first, end) indices of the records' lines; empty when none is.
  struct Rows {
    std::size_t first = 0;
    std::size_t end = 0;
  };
  Rows Selected() const;
  bool IsSelected(std::size_t row) const;

 private:
  std::uint64_t LastTop() const;  // the top that shows the newest record at the bottom
  void ScrollToNumber(std::uint64_t top);

  std::size_t rows_in_view_ = 1;
  std::size_t count_ = 0;
  std::uint64_t first_number_ = 0;  // record number of the first row
  std::uint64_t top_ = 0;           // record number of the row at the top
  bool follows_ = true;
  std::optional<std::uint64_t> anchor_;  // where the selection started
  std::uint64_t focus_ = 0;              // where it ends now
};

}  // namespace tamarind
