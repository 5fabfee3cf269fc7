#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/run_control.h"
#include "ui/tf1_layout.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/records_view.h"
#include "ui/win32/wide_text.h"
#include "ui/window_marks.h"
#include "ui/window_texts.h"

namespace tamarind {
namespace {

constexpr UINT_PTR kPollTimerId = 1;  // Timer1
constexpr UINT_PTR kStepTimerId = 2;  // Timer2
// While a step waits for answers to lines with "#until": the ports are read at the shortest
// period a window timer has (USER_TIMER_MINIMUM, 10 ms; the system's timer resolution, often
// 15.6 ms, in practice), since comm handles opened without overlapping signal nothing a window's
// message loop could wait on.
constexpr UINT_PTR kAnswerTimerId = 3;

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kNarrowestPercent = 60;  // of the normal character width, for a caption to fit
constexpr int kToolTipWidth = 480;     // pixels at 96 DPI; wider problem lines wrap
constexpr UINT kLayoutDpi = 96;        // the layout table's pixels are pixels at this DPI

// A name label's colour as the system paints it: the window text for an available port, the
// grey of the button shadows for one that is not, red while its latest check failed.
COLORREF PaintedColour(NameLabelColour colour) {
  switch (colour) {
    case NameLabelColour::Text:
      return GetSysColor(COLOR_WINDOWTEXT);
    case NameLabelColour::Unavailable:
      return GetSysColor(COLOR_BTNSHADOW);
    case NameLabelColour::CheckFailed:
      return RGB((kCheckFailedRgb >> 16) & 0xff, (kCheckFailedRgb >> 8) & 0xff,
                 kCheckFailedRgb & 0xff);
  }
  return GetSysColor(COLOR_WINDOWTEXT);
}

// EdTx shows the line last sent, which is the job file's bytes, or the program's own idle text.
std::wstring LastSentText(const std::string& last_sent) {
  return last_sent == kIdleLastSentLine ? WideFromUtf8(last_sent) : WideFromAnsi(last_sent);
}

struct ControlClass {
  const wchar_t* class_name;
  DWORD style;
  DWORD extended_style;
};

ControlClass ClassOf(const ControlPlace& place) {
  // No control is a tab stop; the edits still take the focus when clicked.
  switch (place.kind) {
    case ControlKind::GroupBox:
      // Clipped by the labels above it, so that it never paints over them.
      return {L"BUTTON", BS_GROUPBOX | WS_CLIPSIBLINGS, 0};
    case ControlKind::NameLabel:
      // Notifies, so that its tooltip sees the mouse.
      return {L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, 0};
    case ControlKind::SettingsLabel:
    case ControlKind::Label:
      // The settings texts are bytes from a file: an "&" in them is shown, not taken as a prefix.
      return {L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0};
    case ControlKind::LastSent:
      return {L"EDIT", ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, 0};
    case ControlKind::Records:
      // Framed as an edit, drawn by the program (RecordsView).
      return {kRecordsViewClassName, 0, WS_EX_CLIENTEDGE};
    case ControlKind::NumberEdit:
      return {L"EDIT", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
  }
  return {L"STATIC", 0, 0};
}

// A length of the layout table at the window's DPI.
int Scaled(int length, UINT dpi) {
  return MulDiv(length, static_cast<int>(dpi), kLayoutDpi);
}

// A control's rectangle in the client area at the window's DPI, its edges scaled, so that
// controls that touch at 96 DPI touch at every DPI. The table places a group box's labels
// relative to the box.
RECT ControlRect(const ControlPlace& place, POINT box_origin, UINT dpi) {
  const int left = box_origin.x + place.left;
  const int top = box_origin.y + place.top;
  return {Scaled(left, dpi), Scaled(top, dpi), Scaled(left + place.width, dpi),
          Scaled(top + place.height, dpi)};
}

}  // namespace

MainWindow::MainWindow(Model& model, HINSTANCE instance, const ProgramOptions& options)
    : presenter_(model, *this, options, SayToDebugger) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kTf1ClassName;
  RegisterClassExW(&window_class);

  window_ = CreateWindowExW(0, kTf1ClassName, L"", kWindowStyle, kWindowLeft, kWindowTop,
                            kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!window_) {
    throw std::runtime_error("the window could not be made (error " +
                             std::to_string(GetLastError()) + ")");
  }
  // The window's DPI is its screen's, known once it exists: the design's place and client size
  // scaled by it, the frame and caption around that as drawn at that DPI.
  dpi_ = GetDpiForWindow(window_);
  RECT frame{0, 0, Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_)};
  AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, 0, dpi_);
  SetWindowPos(window_, nullptr, Scaled(kWindowLeft, dpi_), Scaled(kWindowTop, dpi_),
               frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);

  font_ = WindowFont(dpi_);
  BuildControls(instance);

  Apply(presenter_.Refresh());  // starts Timer1 as the model says, before the start-up sequence
}

MainWindow::~MainWindow() {
  if (IsWindow(window_)) DestroyWindow(window_);
  for (const auto& [width, font] : narrowed_fonts_) DeleteObject(font);
  DeleteObject(font_);
}

HFONT MainWindow::WindowFont(UINT dpi) {
  LOGFONTW face{};
  face.lfHeight =
      -Scaled(kWindowFontPixels, dpi);  // negative: the character height, not the cell's
  face.lfCharSet = SHIFTJIS_CHARSET;
  const std::wstring family = WideFromUtf8(kWindowFontFamily);
  family.copy(face.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&face);
}

void MainWindow::BuildControls(HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  RecordsView::Register(instance);
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(kToolTipWidth, dpi_));
  AddToolTip(nullptr, instance);  // the client area: the problems

  // The labels of a group box are the window's own children, placed over the box: a control's
  // colours are asked of its parent, and the box would not answer.
  std::map<std::string, POINT> box_origins;
  for (const ControlPlace& place : Tf1Layout()) {
    const POINT origin = place.parent.empty() ? POINT{0, 0} : box_origins.at(place.parent);
    const ControlClass kind = ClassOf(place);
    const RECT rect = ControlRect(place, origin, dpi_);
    const HWND control = CreateWindowExW(
        kind.extended_style, kind.class_name, WideFromUtf8(place.caption).c_str(),
        WS_CHILD | WS_VISIBLE | kind.style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(place.name))), instance,
        // The records box reads the records where the presenter keeps them.
        place.kind == ControlKind::Records ? const_cast<JobRecords*>(&presenter_.Records())
                                           : nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const auto index = static_cast<std::size_t>(place.port - 1);
    switch (place.kind) {
      case ControlKind::GroupBox:
        box_origins[place.name] = {place.left, place.top};
        break;
      case ControlKind::NameLabel:
        name_labels_[index] = control;
        AddToolTip(control, instance);
        break;
      case ControlKind::SettingsLabel:
        settings_labels_[index] = control;
        break;
      case ControlKind::Label:
        break;
      case ControlKind::LastSent:
        EdTx_ = control;
        break;
      case ControlKind::Records:
        Me1_ = control;
        break;
      case ControlKind::NumberEdit:
        (place.name == "EdTm" ? EdTm_ : EdCnt_) = control;
        // Limits what the user types; a longer text the program sets is kept.
        SendMessageW(control, EM_SETLIMITTEXT, static_cast<WPARAM>(place.max_typed), 0);
        break;
    }
    if (place.kind == ControlKind::NameLabel || place.kind == ControlKind::SettingsLabel ||
        place.kind == ControlKind::Label) {
      label_widths_[control] = rect.right - rect.left;
      SetCaption(control, WideFromUtf8(place.caption));
    }
  }
}

void MainWindow::MoveToDpi(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  const HFONT old_font = font_;
  font_ = WindowFont(dpi_);
  std::map<std::string, POINT> box_origins;
  for (const ControlPlace& place : Tf1Layout()) {
    const POINT origin = place.parent.empty() ? POINT{0, 0} : box_origins.at(place.parent);
    if (place.kind == ControlKind::GroupBox) box_origins[place.name] = {place.left, place.top};
    const HWND control = GetDlgItem(window_, ControlId(place.name));
    const RECT rect = ControlRect(place, origin, dpi_);
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (label_widths_.contains(control)) label_widths_[control] = rect.right - rect.left;
  }
  // The captions are measured again in the new font, narrowed anew where they need it; then no
  // control uses the old fonts any more.
  std::map<LONG, HFONT> old_narrowed_fonts;
  old_narrowed_fonts.swap(narrowed_fonts_);
  for (const auto& [label, width] : label_widths_) {
    std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextW(label, caption.data(), static_cast<int>(caption.size()))));
    SetCaption(label, caption);
  }
  for (const auto& [width, font] : old_narrowed_fonts) DeleteObject(font);
  DeleteObject(old_font);
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(kToolTipWidth, dpi_));
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::AddToolTip(HWND control, HINSTANCE instance) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every comctl32, with or without a manifest
  tool.uFlags = TTF_SUBCLASS | (control ? TTF_IDISHWND : 0);
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.hinst = instance;
  tool.lpszText = LPSTR_TEXTCALLBACKW;  // asked for at each showing (TTN_GETDISPINFO)
  if (!control) GetClientRect(window_, &tool.rect);
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::RunStartupSequence() {
  Apply(presenter_.Start());
}

void MainWindow::Show(int show_command) {
  ShowWindow(window_, show_command);
  UpdateWindow(window_);
}

void MainWindow::SwitchStepTimer(bool on) {
  if (on) {
    SetTimer(window_, kStepTimerId, kStepPeriodMs, nullptr);  // starts the period afresh
  } else {
    KillTimer(window_, kStepTimerId);
  }
}

void MainWindow::SwitchPollTimer(bool on) {
  if (on) {
    SetTimer(window_, kPollTimerId, kPollPeriodMs, nullptr);
  } else {
    KillTimer(window_, kPollTimerId);
  }
}

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DPICHANGED:
      // Moved to a screen of another DPI, or its DPI changed: Windows suggests the new frame.
      MoveToDpi(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_TIMER:
      if (wparam == kPollTimerId) Apply(presenter_.PollTick());
      if (wparam == kStepTimerId) Apply(presenter_.StepTick());
      if (wparam == kAnswerTimerId) Apply(presenter_.AnswersIn());
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == EN_CHANGE) NumberFieldEdited(reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_CTLCOLORSTATIC:
      return StaticColours(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_NOTIFY: {
      auto* notice = reinterpret_cast<NMHDR*>(lparam);
      if (notice->code != TTN_GETDISPINFOW) break;
      auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lparam);
      const auto* name_label = std::find(name_labels_.begin(), name_labels_.end(),
                                         reinterpret_cast<HWND>(notice->idFrom));
      const std::wstring& text =
          name_label == name_labels_.end()
              ? problems_tip_
              : port_tips_[static_cast<std::size_t>(name_label - name_labels_.begin())];
      tip->lpszText = const_cast<wchar_t*>(text.c_str());
      return 0;
    }
    case WM_CLOSE:
      if (RunCloseSequence(CloseAsker::User)) DestroyWindow(window_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Windows is logging off or shutting down and will end the program without a close: keep
      // the settings now. There is nobody left to see a box.
      if (wparam) presenter_.Close(CloseAsker::NobodyToAsk);
      return 0;
    case WM_DESTROY:
      // The message loop ends with the status to exit with.
      PostQuitMessage(presenter_.ExitStatus());
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void MainWindow::CloseError(const std::string& text) {
  if (!open_error_boxes_.contains(text)) return;
  // The box is a dialog of this thread owned by the window; its text is in the static control
  // every message box keeps under the ID 0xFFFF. Pressing its OK button lets ShowError return.
  struct Search {
    HWND owner;
    std::wstring text;
    HWND box = nullptr;
  } search{window_, WideFromUtf8(text)};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        wchar_t class_name[8] = {};
        GetClassNameW(candidate, class_name, 8);
        if (GetWindow(candidate, GW_OWNER) != search.owner ||
            std::wstring(class_name) != L"#32770") {
          return TRUE;
        }
        std::wstring shown(search.text.size() + 2, L'\0');
        shown.resize(static_cast<std::size_t>(
            GetDlgItemTextW(candidate, 0xFFFF, shown.data(), static_cast<int>(shown.size()))));
        if (shown != search.text) return TRUE;
        search.box = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.box != nullptr) PostMessageW(search.box, WM_COMMAND, IDOK, 0);
}

void MainWindow::ShowError(const std::string& text) {
  // One open box per text: a job file held open all night fails at every poll, and nobody is
  // there to close the boxes. The box runs its own message loop, so the timers go on ticking
  // behind it, and a failure of another kind opens a box of its own over it.
  if (!open_error_boxes_.insert(text).second) return;
  MessageBoxW(window_, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowCaption).c_str(),
              MB_OK | MB_ICONSTOP);
  open_error_boxes_.erase(text);
}

bool MainWindow::RunCloseSequence(CloseAsker asker) {
  const CloseDecision::Outcome outcome = presenter_.Close(asker);
  if (!outcome.close) ShowError(*outcome.error);
  return outcome.close;
}

void MainWindow::NumberFieldEdited(HWND edit) {
  if (setting_text_ || (edit != EdTm_ && edit != EdCnt_)) return;
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  if (edit == EdTm_) {
    presenter_.SendIntervalTyped(AnsiFromWide(text));
  } else {
    presenter_.RepeatCountTyped(AnsiFromWide(text));
  }
}

LRESULT MainWindow::StaticColours(HDC dc, HWND control) {
  const auto* name_label = std::find(name_labels_.begin(), name_labels_.end(), control);
  if (name_label == name_labels_.end()) {
    return DefWindowProcW(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
  }
  const auto port = static_cast<std::size_t>(name_label - name_labels_.begin());
  SetTextColor(dc, name_colours_[port]);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void MainWindow::Apply(const PresenterChanges& changes) {
  for (const PortChange& change : changes.ports) ApplyPort(change);
  if (changes.last_sent) SetText(EdTx_, LastSentText(*changes.last_sent));
  if (changes.records) RecordsView::Of(Me1_).Take(*changes.records);
  if (changes.send_interval) SetText(EdTm_, WideFromAnsi(*changes.send_interval));
  if (changes.repeat_count) SetText(EdCnt_, WideFromAnsi(*changes.repeat_count));
  if (changes.send_interval_editable) EnableWindow(EdTm_, *changes.send_interval_editable);
  // Enabling starts the period afresh; a timer that stays enabled keeps its rhythm.
  if (changes.poll_timer_on) SwitchPollTimer(*changes.poll_timer_on);
  if (changes.step_timer_on) SwitchStepTimer(*changes.step_timer_on);
  // The problems in the client area's tooltip; the caption carries their mark.
  if (changes.problems) problems_tip_ = WideFromUtf8(*changes.problems);
  if (changes.caption) SetWindowTextW(window_, WideFromUtf8(*changes.caption).c_str());
  if (changes.error_ended) CloseError(*changes.error_ended);
  if (changes.error) ShowError(*changes.error);
  if (changes.close_after_job) {
    CloseAfterJob();
    return;
  }
  WatchAnswers();
}

void MainWindow::WatchAnswers() {
  const AnswerWatch watch = presenter_.WatchedAnswers();
  const bool watching = watch.now || !watch.ports.empty();
  if (watching == answer_timer_on_) return;
  answer_timer_on_ = watching;
  if (watching) {
    SetTimer(window_, kAnswerTimerId, USER_TIMER_MINIMUM, nullptr);
  } else {
    KillTimer(window_, kAnswerTimerId);
  }
}

void MainWindow::CloseAfterJob() {
  // Nobody is there to try again: a close that cannot save the settings has said why (to the
  // debugger's output) and the program ends all the same, with the job's status.
  presenter_.Close(CloseAsker::NobodyToAsk);
  DestroyWindow(window_);
}

void MainWindow::ApplyPort(const PortChange& change) {
  const PortView& port = change.view;
  const auto index = static_cast<std::size_t>(port.number - 1);
  if (change.colour_changed) {
    name_colours_[index] = PaintedColour(port.colour);
    InvalidateRect(name_labels_[index], nullptr, TRUE);
  }
  if (!change.text_changed) return;
  port_tips_[index] = WideFromUtf8(port.description);
  SetCaption(settings_labels_[index], WideFromAnsi(port.settings));
}

void MainWindow::SetCaption(HWND label, const std::wstring& caption) {
  SetWindowTextW(label, caption.c_str());
  // The stand-in face's Latin letters can be wider than the design font's, for which the labels
  // were sized: narrow a caption that would not fit its label rather than cut it off.
  const int width = label_widths_.at(label);
  const HDC dc = GetDC(label);
  const HGDIOBJ old_font = SelectObject(dc, font_);
  const auto width_in = [&](HFONT font) {
    SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    return static_cast<int>(size.cx);
  };
  HFONT chosen = font_;
  const int full_width = width_in(font_);
  if (full_width > width) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const LONG narrowest = std::max<LONG>(1, metrics.tmAveCharWidth * kNarrowestPercent / 100);
    LONG character_width = std::max(narrowest, metrics.tmAveCharWidth * width / full_width);
    chosen = NarrowedFont(character_width);
    while (character_width > narrowest && width_in(chosen) > width) {
      chosen = NarrowedFont(--character_width);
    }
  }
  SelectObject(dc, old_font);
  ReleaseDC(label, dc);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
}

HFONT MainWindow::NarrowedFont(LONG character_width) {
  HFONT& font = narrowed_fonts_[character_width];
  if (!font) {
    LOGFONTW face{};
    GetObjectW(font_, sizeof face, &face);
    face.lfWidth = character_width;
    font = CreateFontIndirectW(&face);
  }
  return font;
}

void MainWindow::SetText(HWND edit, const std::wstring& text) {
  setting_text_ = true;
  SetWindowTextW(edit, text.c_str());
  setting_text_ = false;
}

}  // namespace tamarind
