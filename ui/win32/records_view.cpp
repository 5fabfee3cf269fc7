/*
 * Shows job records' lines in a custom read-only Win32 control that behaves like a multiline edit.
 * Register makes the window class. Procedure attaches a heap RecordsView to each box at
 * WM_NCCREATE, built from the JobRecords passed as the create parameter, and deletes it at
 * WM_NCDESTROY. Selection and vertical scrolling live in in_view_; the font metrics, the sideways
 * offset left_ and the measured widest_ live here. Each handler that changes what is shown ends
 * with Changed. The owner calls Take after the records change, and text leaves through WM_GETTEXT
 * or the clipboard.
 */
#include "ui/win32/records_view.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "ui/win32/wide_text.h"

namespace tamarind {
namespace {

constexpr int kMargin = 2;            // left of the rows, as an edit control's margin
constexpr int kSidewaysColumns = 3;   // average characters a horizontal step scrolls
// TrackPopupMenu returns 0 when nothing is chosen, so the commands must be nonzero.
constexpr UINT_PTR kCopyCommand = 1;  // the context menu's items
constexpr UINT_PTR kSelectAllCommand = 2;

// GetKeyState sets the high bit while the key is down, which makes the SHORT negative.
bool ControlDown() {
  return GetKeyState(VK_CONTROL) < 0;
}

}  // namespace

void RecordsView::Register(HINSTANCE instance) {
  WNDCLASSEXW box_class{};
  box_class.cbSize = sizeof box_class;
  box_class.lpfnWndProc = Procedure;
  box_class.hInstance = instance;
  box_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));  // IDC_IBEAM
  // COLOR_WINDOW + 1 is the Win32 convention for naming a system-colour brush in a class.
  box_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  box_class.lpszClassName = kRecordsViewClassName;
  RegisterClassExW(&box_class);
}

RecordsView& RecordsView::Of(HWND box) {
  return *reinterpret_cast<RecordsView*>(GetWindowLongPtrW(box, GWLP_USERDATA));
}

LRESULT CALLBACK RecordsView::Procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages sent before WM_NCCREATE find no view and fall to DefWindowProcW below; the view is
  // owned by the box from here on.
  if (message == WM_NCCREATE) {
    const auto* records =
        static_cast<const JobRecords*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    auto* self = new RecordsView(*records, box);
    self->in_view_.Take(*records, {true, 0});
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<RecordsView*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (!self) return DefWindowProcW(box, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // Clearing the pointer before the delete sends any later message to DefWindowProcW rather than
    // to a freed view.
    SetWindowLongPtrW(box, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(box, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT RecordsView::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint fills every pixel
    case WM_SETFONT:
      SetFont(reinterpret_cast<HFONT>(wparam));
      // LOWORD(lparam) is WM_SETFONT's redraw flag.
      if (LOWORD(lparam)) Changed();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE:
      FitRows();
      Changed();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Changed();
      return 0;
    case WM_GETDLGCODE:
      // Arrow keys and characters reach the box instead of moving focus in a dialog.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
      SetFocus(box_);
      SetCapture(box_);
      in_view_.PressOn(RowAt(GET_Y_LPARAM(lparam)), (wparam & MK_SHIFT)
                                                        ? RecordsInView::Press::Extend
                                                        : RecordsInView::Press::Select);
      Changed();
      return 0;
    case WM_MOUSEMOVE:
      if ((wparam & MK_LBUTTON) && GetCapture() == box_) {
        in_view_.DragTo(RowAt(GET_Y_LPARAM(lparam)));
        Changed();
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == box_) ReleaseCapture();
      return 0;
    case WM_MOUSEWHEEL: {
      UINT lines = 3;
      SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      // wheel_rest_ keeps partial deltas: 40 then 80 scroll nothing, then one notch. With 3 lines,
      // that notch gives ScrollBy(-3), so a forward turn scrolls up. Integer division truncates
      // toward zero, so a rest of -40 is kept too.
      wheel_rest_ += GET_WHEEL_DELTA_WPARAM(wparam);
      const int notches = wheel_rest_ / WHEEL_DELTA;
      wheel_rest_ -= notches * WHEEL_DELTA;
      in_view_.ScrollBy(-static_cast<std::ptrdiff_t>(notches) * static_cast<std::ptrdiff_t>(lines));
      Changed();
      return 0;
    }
    case WM_MOUSEHWHEEL:
      // For example, a delta of 120 with an 8-pixel character width moves 120*3*8/120 = 24 pixels
      // right.
      ScrollSideways(GET_WHEEL_DELTA_WPARAM(wparam) * kSidewaysColumns * character_width_ /
                     WHEEL_DELTA);
      return 0;
    case WM_KEYDOWN:
      KeyDown(wparam);
      return 0;
    case WM_CONTEXTMENU:
      ShowMenu(lparam);
      return 0;
    case WM_COPY:
      CopySelected();
      return 0;
    case EM_SETSEL:
      // As an edit: (0, -1) selects everything.
      if (wparam == 0 && static_cast<int>(lparam) == -1) {
        in_view_.SelectAll();
        Changed();
      }
      return 0;
    case WM_GETTEXTLENGTH:
      // The length matches WM_GETTEXT: all rows joined by CRLF, without a terminator.
      return static_cast<LRESULT>(Text({0, in_view_.RowCount()}).size());
    case WM_GETTEXT: {
      // wparam is the buffer's size in characters, terminator included, so 0 leaves no room even
      // for it.
      if (wparam == 0) return 0;
      const std::wstring text = Text({0, in_view_.RowCount()});
      const std::size_t copied = std::min<std::size_t>(text.size(), wparam - 1);
      auto* buffer = reinterpret_cast<wchar_t*>(lparam);
      std::memcpy(buffer, text.data(), copied * sizeof(wchar_t));
      buffer[copied] = L'\0';
      return static_cast<LRESULT>(copied);
    }
    case WM_SETTEXT:
      return FALSE;  // read-only: its text is the records'
    default:
      break;
  }
  return DefWindowProcW(box_, message, wparam, lparam);
}

void RecordsView::Take(const RecordsShown::Update& update) {
  in_view_.Take(records_, update);
  if (update.clear) {
    // A cleared view starts again at the left, with no width measured.
    widest_ = 0;
    left_ = 0;
  }
  Changed();
}

std::wstring RecordsView::RowText(std::size_t row) const {
  // The records change only in a handler, which the window follows with Take; until then (a
  // paint in between) a row they no longer hold reads empty.
  if (row >= records_.lines.Count()) return {};
  return WideFromAnsi(records_.lines.WholeLine(row));
}

void RecordsView::SetFont(HFONT font) {
  font_ = font;
  const HDC dc = GetDC(box_);
  const HGDIOBJ old_font = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(box_, dc);
  // Both values are at least 1, so the divisions in FitRows, RowAt and the wheel handler never
  // divide by zero.
  row_height_ = std::max<int>(1, metrics.tmHeight);
  character_width_ = std::max<int>(1, metrics.tmAveCharWidth);
  // Widths measured in the old font no longer hold; Paint measures them again.
  widest_ = 0;
  FitRows();
}

void RecordsView::FitRows() {
  RECT client{};
  GetClientRect(box_, &client);
  // Whole rows only: a 100-pixel client with 16-pixel rows gives 6, and a box shorter than one row
  // still counts 1.
  in_view_.SetRowsInView(static_cast<std::size_t>(std::max<LONG>(1, client.bottom / row_height_)));
}

void RecordsView::Paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(box_, &paint);
  RECT client{};
  GetClientRect(box_, &client);
  const HGDIOBJ old_font = SelectObject(dc, font_ ? font_ : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, OPAQUE);
  std::size_t row = in_view_.TopRow();
  // Bounded by the records too, in case the view counts rows the records no longer hold.
  const std::size_t rows = std::min(in_view_.RowCount(), records_.lines.Count());
  const bool focused = GetFocus() == box_;
  int top = 0;
  for (; top < client.bottom && row < rows; ++row, top += row_height_) {
    const std::wstring text = RowText(row);
    // As an edit: the selection shows while the box has the focus.
    const bool selected = focused && in_view_.IsSelected(row);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // The row's whole width in its background, its text over it: one call, no flicker.
    const RECT line{0, top, client.right, top + row_height_};
    ExtTextOutW(dc, kMargin - left_, top, ETO_OPAQUE | ETO_CLIPPED, &line, text.c_str(),
                static_cast<UINT>(text.size()), nullptr);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // widest_ grows only from rows painted since the last reset, so sideways scrolling reaches
    // only what has been seen.
    widest_ = std::max<int>(widest_, size.cx);
  }
  // WM_ERASEBKGND erases nothing, so the space below the last row is filled here.
  if (top < client.bottom) {
    const RECT rest{0, top, client.right, client.bottom};
    FillRect(dc, &rest, GetSysColorBrush(COLOR_WINDOW));
  }
  SelectObject(dc, old_font);
  EndPaint(box_, &paint);
}

std::size_t RecordsView::RowAt(int y) const {
  // With the top at 10 and 16-pixel rows, y = 40 gives row 12. A negative y while dragging above
  // the box gives the row above the top, which stops at 0.
  const int rows = y >= 0 ? y / row_height_ : -1;
  const auto top = static_cast<std::ptrdiff_t>(in_view_.TopRow());
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, top + rows));
}

void RecordsView::ScrollSideways(int pixels) {
  RECT client{};
  GetClientRect(box_, &client);
  // For example, widest 500 and client 300 allow left_ up to 500 + 4 - 300 = 204.
  const int widest_left = std::max(0, widest_ + 2 * kMargin - static_cast<int>(client.right));
  const int left = std::clamp(left_ + pixels, 0, widest_left);
  if (left == left_) return;
  left_ = left;
  Changed();
}

void RecordsView::KeyDown(WPARAM key) {
  const auto rows = static_cast<std::ptrdiff_t>(in_view_.RowsInView());
  switch (key) {
    // Copying changes nothing on screen, so it returns without Changed.
    case 'C':
    case VK_INSERT:
      if (ControlDown()) CopySelected();
      return;
    case 'A':
      if (ControlDown()) in_view_.SelectAll();
      break;
    case VK_UP:
      in_view_.ScrollBy(-1);
      break;
    case VK_DOWN:
      in_view_.ScrollBy(1);
      break;
    case VK_PRIOR:
      in_view_.ScrollBy(-rows);
      break;
    case VK_NEXT:
      in_view_.ScrollBy(rows);
      break;
    case VK_HOME:
      if (ControlDown()) in_view_.ScrollToStart();
      // Home goes back to the left edge even without Ctrl.
      left_ = 0;
      break;
    case VK_END:
      if (ControlDown()) in_view_.ScrollToEnd();
      break;
    case VK_LEFT:
      ScrollSideways(-kSidewaysColumns * character_width_);
      return;
    case VK_RIGHT:
      ScrollSideways(kSidewaysColumns * character_width_);
      return;
    default:
      return;
  }
  Changed();
}

void RecordsView::ShowMenu(LPARAM where) {
  POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
  // WM_CONTEXTMENU passes (-1, -1) when the menu is asked for from the keyboard.
  if (at.x == -1 && at.y == -1) {  // from the keyboard: at the box's corner
    at = {0, 0};
    ClientToScreen(box_, &at);
  }
  const RecordsInView::Rows selected = in_view_.Selected();
  const HMENU menu = CreatePopupMenu();
  // Copy is greyed when the selection is empty (first == end).
  AppendMenuW(menu, MF_STRING | (selected.first == selected.end ? MF_GRAYED : 0), kCopyCommand,
              WideFromUtf8("コピー(&C)\tCtrl+C").c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kSelectAllCommand, WideFromUtf8("すべて選択(&A)\tCtrl+A").c_str());
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, box_, nullptr));
  DestroyMenu(menu);
  if (chosen == kCopyCommand) CopySelected();
  if (chosen == kSelectAllCommand) {
    in_view_.SelectAll();
    Changed();
  }
}

std::wstring RecordsView::Text(RecordsInView::Rows rows) const {
  std::wstring text;
  for (std::size_t row = rows.first; row < rows.end; ++row) {
    // Rows are joined by CRLF, with none after the last.
    if (row > rows.first) text += L"\r\n";
    text += RowText(row);
  }
  return text;
}

void RecordsView::CopySelected() const {
  const RecordsInView::Rows selected = in_view_.Selected();
  if (selected.first == selected.end) return;
  const std::wstring text = Text(selected);
  // The byte count includes the terminator, which c_str provides.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return;
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(box_)) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  // When the call succeeds, the clipboard owns the memory; only a failed call leaves it to be
  // freed here.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);  // else the clipboard's
  CloseClipboard();
}

}  // namespace tamarind
