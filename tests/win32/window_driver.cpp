// Drives tamarind.exe's window from another process, as a user or Windows would, for the whole-job
// test under Wine (whole_job_under_wine.py). One command per run, its answer as one line of JSON
// on the standard output; exit code 1 with the reason on the standard error when it cannot.
//
//   wait-ready SECONDS    until the window is visible with its last control made
//   geometry              the window's place, its client area, its styles, its tab stops, its DPI
//   controls              each control of the layout table: its rectangle in the client area
//   texts NAME...         each control's text (WM_GETTEXT, which reaches another process's edits)
//   type NAME TEXT        selects all of an edit and types TEXT into it, key by key
//   copy NAME             selects all of a control (EM_SETSEL 0, -1), copies it (WM_COPY) and
//                         answers what the clipboard then holds
//   close                 posts WM_CLOSE
//   error-boxes           the caption and text of each message box the window owns
//   dismiss-error-boxes   presses OK in each of them
//   locale                the ANSI code page and the user's short date picture
//   pointer X Y           moves the mouse pointer to a point of the screen; answers where it is
//   resources EXE         the file's version, the sizes of its icon and its manifest's text
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "ui/tf1_layout.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/wide_text.h"

namespace {

using tamarind::ControlId;
using tamarind::kTf1ClassName;
using tamarind::Utf8FromWide;

constexpr UINT kAnswerWaitMs = 5000;  // for the window to answer one message

std::string Json(std::wstring_view text) {
  std::string quoted = "\"";
  for (const char byte : Utf8FromWide(text)) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += byte;
    } else if (code < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      quoted += escape;
    } else {
      quoted += byte;
    }
  }
  return quoted + "\"";
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "window_driver: %s\n", why.c_str());
  return 1;
}

void Answer(const std::string& json) {
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
}

HWND Tf1() {
  return FindWindowW(kTf1ClassName, nullptr);
}

HWND Control(HWND window, const std::wstring& name) {
  return GetDlgItem(window, ControlId(Utf8FromWide(name)));
}

std::wstring TextOf(HWND control) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerWaitMs, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, kAnswerWaitMs, &copied);
  text.resize(copied);
  return text;
}

// The window can be found before its creation has ended; the last control of the layout table is
// made last.
int WaitReady(double seconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (GetTickCount64() < deadline) {
    const HWND window = Tf1();
    if (window && IsWindowVisible(window) && Control(window, L"LbCnt")) {
      Answer("{\"ready\": true}");
      return 0;
    }
    Sleep(50);
  }
  return Fail("no visible window of class TF1 with all its controls");
}

int Geometry(HWND window) {
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  POINT client_origin{0, 0};
  ClientToScreen(window, &client_origin);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  int tab_stops = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) ++tab_stops;
  }
  char json[512];
  std::snprintf(json, sizeof json,
                "{\"window\": [%ld, %ld, %ld, %ld], \"client\": [%ld, %ld, %ld, %ld], "
                "\"caption\": %s, \"sizing_border\": %s, \"maximise_box\": %s, "
                "\"minimise_box\": %s, \"system_menu\": %s, \"tab_stops\": %d, \"dpi\": %u}",
                frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                client_origin.x, client_origin.y, client.right, client.bottom,
                Json(TextOf(window)).c_str(), (style & WS_THICKFRAME) ? "true" : "false",
                (style & WS_MAXIMIZEBOX) ? "true" : "false",
                (style & WS_MINIMIZEBOX) ? "true" : "false",
                (style & WS_SYSMENU) ? "true" : "false", tab_stops, GetDpiForWindow(window));
  Answer(json);
  return 0;
}

int Controls(HWND window) {
  std::string json = "{";
  for (const tamarind::ControlPlace& place : tamarind::Tf1Layout()) {
    const HWND control = GetDlgItem(window, ControlId(place.name));
    if (!control) return Fail("no control " + place.name);
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    if (json.size() > 1) json += ", ";
    json += "\"" + place.name + "\": [" + std::to_string(rect.left) + ", " +
            std::to_string(rect.top) + ", " + std::to_string(rect.right - rect.left) + ", " +
            std::to_string(rect.bottom - rect.top) + "]";
  }
  Answer(json + "}");
  return 0;
}

int Texts(HWND window, const std::vector<std::wstring>& names) {
  std::string json = "{";
  for (const std::wstring& name : names) {
    const HWND control = Control(window, name);
    if (!control) return Fail("no control " + Utf8FromWide(name));
    if (json.size() > 1) json += ", ";
    json += Json(name) + ": " + Json(TextOf(control));
  }
  Answer(json + "}");
  return 0;
}

// Typed: each character goes through the edit's own keyboard handling, which keeps its limit.
int Type(HWND window, const std::wstring& name, const std::wstring& text) {
  const HWND edit = Control(window, name);
  if (!edit) return Fail("no control " + Utf8FromWide(name));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(edit, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result);
  for (const wchar_t character : text) {
    SendMessageTimeoutW(edit, WM_CHAR, character, 1, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result);
  }
  return Texts(window, {name});
}

int Copy(HWND window, const std::wstring& name) {
  const HWND control = Control(window, name);
  if (!control) return Fail("no control " + Utf8FromWide(name));
  if (!OpenClipboard(nullptr)) return Fail("the clipboard could not be opened");
  EmptyClipboard();
  CloseClipboard();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(control, EM_SETSEL, 0, -1, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result);
  SendMessageTimeoutW(control, WM_COPY, 0, 0, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result);
  if (!OpenClipboard(nullptr)) return Fail("the clipboard could not be opened");
  std::wstring text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  Answer("{" + Json(name) + ": " + Json(text) + "}");
  return 0;
}

std::vector<HWND> ErrorBoxes(HWND window) {
  std::vector<HWND> boxes;
  for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box;
       box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
    if (GetWindow(box, GW_OWNER) == window && IsWindowVisible(box)) boxes.push_back(box);
  }
  return boxes;
}

int ListErrorBoxes(HWND window) {
  constexpr int kMessageTextId = 0xFFFF;  // the message box's text control
  std::string json = "[";
  for (const HWND box : ErrorBoxes(window)) {
    if (json.size() > 1) json += ", ";
    json += "{\"caption\": " + Json(TextOf(box)) +
            ", \"text\": " + Json(TextOf(GetDlgItem(box, kMessageTextId))) + "}";
  }
  Answer(json + "]");
  return 0;
}

// The program's own box from before it has a window (what its command line had to say): the first
// visible message box that belongs to no window, within `seconds`. Answers its caption and text,
// then presses its OK.
int LoneBox(double seconds) {
  constexpr int kMessageTextId = 0xFFFF;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (GetTickCount64() < deadline) {
    for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box;
         box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
      if (GetWindow(box, GW_OWNER) != nullptr || !IsWindowVisible(box)) continue;
      Answer("{\"caption\": " + Json(TextOf(box)) +
             ", \"text\": " + Json(TextOf(GetDlgItem(box, kMessageTextId))) + "}");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(50);
  }
  return Fail("no message box without an owner");
}

int DismissErrorBoxes(HWND window) {
  for (const HWND box : ErrorBoxes(window)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  Answer("{\"dismissed\": true}");
  return 0;
}

int Locale() {
  wchar_t picture[80] = L"";
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, 80);
  Answer("{\"ansi_code_page\": " + std::to_string(GetACP()) + ", \"short_date\": " + Json(picture) +
         "}");
  return 0;
}

// Moves the pointer, as a user's hand would, and reads back where the screen has it.
int MovePointer(int x, int y) {
  // Before the first window of the session the screen has no size yet and the pointer cannot
  // leave (0, 0): the desktop window is what gives it one.
  GetDesktopWindow();
  if (!SetCursorPos(x, y)) return Fail("the pointer was not moved");
  POINT at{};
  GetCursorPos(&at);
  Answer("{\"pointer\": [" + std::to_string(at.x) + ", " + std::to_string(at.y) + "]}");
  return 0;
}

#pragma pack(push, 2)
struct IconGroupEntry {  // one image of an icon group resource
  BYTE width, height, colours, reserved;
  WORD planes, bits_per_pixel;
  DWORD bytes;
  WORD id;
};
struct IconGroup {
  WORD reserved, type, count;
  IconGroupEntry entries[1];
};
#pragma pack(pop)

int Resources(const std::wstring& program) {
  DWORD ignored = 0;
  std::vector<BYTE> version(GetFileVersionInfoSizeW(program.c_str(), &ignored));
  wchar_t* file_version = nullptr;
  UINT length = 0;
  if (version.empty() ||
      !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(version.size()),
                           version.data()) ||
      !VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                      reinterpret_cast<void**>(&file_version), &length)) {
    return Fail("no version resource");
  }
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON) : nullptr;
  const auto* group =
      found ? static_cast<const IconGroup*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!group) return Fail("no icon 1");
  const HRSRC manifest_found =
      FindResourceW(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  const auto* manifest =
      manifest_found ? static_cast<const char*>(LockResource(LoadResource(module, manifest_found)))
                     : nullptr;
  const std::string manifest_text =
      manifest ? std::string(manifest, SizeofResource(module, manifest_found)) : "";
  std::string icons = "[";
  for (WORD i = 0; i < group->count; ++i) {
    const IconGroupEntry& entry = group->entries[i];
    if (i > 0) icons += ", ";
    // A width or height of 0 stands for 256.
    icons += "[" + std::to_string(entry.width ? entry.width : 256) + ", " +
             std::to_string(entry.height ? entry.height : 256) + "]";
  }
  Answer("{\"file_version\": " + Json(file_version) + ", \"icons\": " + icons +
         "], \"manifest\": " + Json(tamarind::WideFromUtf8(manifest_text)) + "}");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // one "\n" ends the answer, not "\r\n"
  // Places and sizes in the screen's pixels, as the window, which is DPI-aware, has them.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return Fail("no command");
  const std::wstring& command = arguments[0];
  if (command == L"wait-ready" && arguments.size() == 2) {
    return WaitReady(std::wcstod(arguments[1].c_str(), nullptr));
  }
  if (command == L"locale") return Locale();
  if (command == L"resources" && arguments.size() == 2) return Resources(arguments[1]);
  if (command == L"lone-box" && arguments.size() == 2) {
    return LoneBox(std::wcstod(arguments[1].c_str(), nullptr));
  }
  if (command == L"pointer" && arguments.size() == 3) {
    return MovePointer(static_cast<int>(std::wcstol(arguments[1].c_str(), nullptr, 10)),
                       static_cast<int>(std::wcstol(arguments[2].c_str(), nullptr, 10)));
  }

  const HWND window = Tf1();
  if (!window) return Fail("no window of class TF1");
  if (command == L"geometry") return Geometry(window);
  if (command == L"controls") return Controls(window);
  if (command == L"texts") return Texts(window, {arguments.begin() + 1, arguments.end()});
  if (command == L"type" && arguments.size() == 3) return Type(window, arguments[1], arguments[2]);
  if (command == L"copy" && arguments.size() == 2) return Copy(window, arguments[1]);
  if (command == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : Fail("not posted");
  if (command == L"error-boxes") return ListErrorBoxes(window);
  if (command == L"dismiss-error-boxes") return DismissErrorBoxes(window);
  return Fail("unknown command or wrong arguments");
}
