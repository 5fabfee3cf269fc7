#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "engine/records_box.h"
#include "ui/records_in_view.h"
#include "ui/records_shown.h"

namespace tamarind {

// The window class of the records box, for programs that find it.
inline constexpr const wchar_t* kRecordsViewClassName = L"TamarindRecords";

// The records box drawn by the program: a read-only view over the job's records, one record a row,
// that paints only the rows in view, so that a step's records cost the same in a box of 10 000 as
// in one of ten. Framed and coloured like a read-only edit, with no scroll bars and no wrapping; a
// long record runs off to the right. The user scrolls (wheel, arrow and page keys, Ctrl+Home and
// Ctrl+End), selects rows (press, Shift+press, dragging, Ctrl+A; shown while the box has the
// focus) and copies them (Ctrl+C, Ctrl+Insert, the context menu): the selected records through the
// ANSI code page, CR LF between them. Like an edit it answers WM_GETTEXT with all its rows,
// WM_COPY by copying, and EM_SETSEL (0, -1) by selecting all, so that another program can read
// and copy it. Reads the records where they are kept and never changes them.
class RecordsView {
 public:
  // Registers the window class, before the first box is made: CreateWindowExW with this class and
  // the records (a JobRecords*) as the creation parameter. The box ends with its window.
  static void Register(HINSTANCE instance);
  // The box of such a window.
  static RecordsView& Of(HWND box);

  // The records changed as `update` says: shown from the next paint.
  void Take(const RecordsShown::Update& update);

  std::size_t RowCount() const { return in_view_.RowCount(); }
  std::wstring RowText(std::size_t row) const;
  const RecordsInView& InView() const { return in_view_; }

 private:
  RecordsView(const JobRecords& records, HWND box) : records_(records), box_(box) {}
  static LRESULT CALLBACK Procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  void Paint();
  void SetFont(HFONT font);
  void FitRows();
  std::size_t RowAt(int y) const;
  void ScrollSideways(int pixels);
  void KeyDown(WPARAM key);
  void ShowMenu(LPARAM where);
  std::wstring Text(RecordsInView::Rows rows) const;
  void CopySelected() const;
  void Changed() const { InvalidateRect(box_, nullptr, FALSE); }

  const JobRecords& records_;
  HWND box_;
  RecordsInView in_view_;
  HFONT font_ = nullptr;
  int row_height_ = 1;
  int character_width_ = 1;
  int left_ = 0;        // pixels scrolled to the right
  int widest_ = 0;      // the widest row painted in this job
  int wheel_rest_ = 0;  // a wheel's delta not yet a whole row
};

}  // namespace tamarind
