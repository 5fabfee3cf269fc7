// The Win32 records box under Wine: what it keeps of a job of hours, and what it copies, through
// the messages a user's keys and mouse and another program send it.
#include "ui/win32/records_view.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine/records_box.h"
#include "testing/texts.h"
#include "ui/records_shown.h"
#include "ui/win32/wide_text.h"

namespace tamarind {
namespace {

using testing::JoinedRecords;

// A box of Me1's size in a hidden window, over the records of one job; a step's records reach it
// as the window's tick brings them.
class RecordsViewWin32 : public ::testing::Test {
 protected:
  // SetUp runs after the constructor, so a window that could not be made fails here as a fatal
  // assertion showing the Win32 error.
  void SetUp() override {
    ASSERT_TRUE(box_) << "the box could not be made (error " << GetLastError() << ")";
  }
  // Registers the box's class and makes the box inside a hidden STATIC parent at 5,192, 343 by 87
  // pixels, passing records_ as its creation parameter. The default GUI font is set on the box so
  // that RowHeight measures with the same font.
  RecordsViewWin32() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RecordsView::Register(instance);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr,
                              instance, nullptr);
    box_ = CreateWindowExW(WS_EX_CLIENTEDGE, kRecordsViewClassName, L"", WS_CHILD | WS_VISIBLE, 5,
                           192, 343, 87, parent_, nullptr, instance, &records_);
    SendMessageW(box_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
  }
  // Destroying the parent also destroys the box, its child.
  ~RecordsViewWin32() override { DestroyWindow(parent_); }

  // Adds the records numbered first to first + count - 1 to records_, then hands the box what
  // shown_ takes from records_.
  void Step(int first, int count) {
    ShowRecords(records_, JoinedRecords(first, count));
    RecordsView::Of(box_).Take(shown_.Take(records_));
  }
  // Reads CF_UNICODETEXT and converts it to UTF-8; the result is empty when the clipboard holds no
  // text.
  static std::string Clipboard() {
    std::string text;
    if (!OpenClipboard(nullptr)) return "(the clipboard could not be opened)";
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      text = Utf8FromWide(static_cast<const wchar_t*>(GlobalLock(data)));
      GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
  }
  static void EmptyTheClipboard() {
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
  }
  // Ctrl and a key, as the keyboard sends them to the box that has the focus.
  void PressWithControl(WPARAM key) {
    // Sets the down bit 0x80 for VK_CONTROL in the thread's key state, so key-state queries inside
    // the box see Ctrl held. The bit is cleared again after the key.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(box_, WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
  }
  std::string CopiedWithControlC() {
    EmptyTheClipboard();
    PressWithControl('C');
    return Clipboard();
  }
  void Click(int row_in_view, WPARAM keys = 0) {
    // Aims at the middle of the row. With 13-pixel rows, row 2 is hit at y = 26 + 6 = 32, always
    // at x = 20.
    const int y = row_in_view * RowHeight() + RowHeight() / 2;
    SendMessageW(box_, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(20, y));
    SendMessageW(box_, WM_LBUTTONUP, keys, MAKELPARAM(20, y));
  }
  // Measures with the font the constructor gave the box.
  int RowHeight() const {
    const HDC dc = GetDC(box_);
    const HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old_font);
    ReleaseDC(box_, dc);
    return metrics.tmHeight;
  }
  std::string Text() const {
    // One extra character leaves room for the terminator GetWindowTextW writes; the string is then
    // cut to the count it copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box_)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(box_, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
  }

  JobRecords records_;
  RecordsShown shown_;
  HWND parent_ = nullptr;
  HWND box_ = nullptr;
};

// 6000 + 3990 + 30 = 10020 records, of which the box keeps the newest 10000, so the text starts at
// record 21. The later step adds 12000 more, up to record 22020, so the kept ones then start at
// 12021.
TEST_F(RecordsViewWin32, KeepsTheLatestTenThousandRecordsAndCopiesThemAll) {
  Step(1, 6000);
  Step(6001, 3990);
  Step(9991, 30);
  EXPECT_EQ(RecordsView::Of(box_).RowCount(), kRecordsShownAtMost);
  EXPECT_EQ(Text(), JoinedRecords(21, 10000)) << "WM_GETTEXT, as an edit answers it";
  SendMessageW(box_, EM_SETSEL, 0, -1);
  EmptyTheClipboard();
  SendMessageW(box_, WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), JoinedRecords(21, 10000)) << "EM_SETSEL (0, -1) and WM_COPY";

  Step(10021, 12000);  // more than the box keeps, between two ticks
  EXPECT_EQ(RecordsView::Of(box_).RowCount(), kRecordsShownAtMost);
  PressWithControl('A');
  EXPECT_EQ(CopiedWithControlC(), JoinedRecords(12021, 10000)) << "Ctrl+A, Ctrl+C";

  // The cleared records followed by an empty step must leave nothing in the box.
  ClearRecords(records_);
  Step(1, 0);
  EXPECT_EQ(Text(), "") << "a new job starts with an empty box";
}

// 40 records are more than the view shows, so the top row in view is past the first record; top is
// that row's record number, counting from 1.
TEST_F(RecordsViewWin32, CopiesTheSelectedRecordsExactly) {
  Step(1, 40);
  const int top = static_cast<int>(RecordsView::Of(box_).InView().TopRow()) + 1;
  ASSERT_GT(top, 1) << "the newest in view";
  EXPECT_EQ(CopiedWithControlC(), "") << "nothing selected, nothing copied";
  // Click(0) selects the top row in view; a Shift+click on row 2 then extends the selection to
  // three rows.
  Click(0);
  EXPECT_EQ(CopiedWithControlC(), JoinedRecords(top, 1)) << "one row, no CR LF after it";
  Click(2, MK_SHIFT);
  EXPECT_EQ(CopiedWithControlC(), JoinedRecords(top, 3)) << "Shift+click extends";
  // Ctrl+Home scrolls to the first record, so row 1 in view is then record 2.
  PressWithControl(VK_HOME);
  Click(1);
  EXPECT_EQ(CopiedWithControlC(), JoinedRecords(2, 1)) << "Ctrl+Home: from the first record";
}

}  // namespace
}  // namespace tamarind
