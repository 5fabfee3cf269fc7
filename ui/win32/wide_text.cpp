/*
 * Converts between the window's UTF-16 text and the program's byte texts. Widen and Narrow each
 * call the Win32 conversion twice, once to measure and once to fill a string of exactly that
 * length. The four public functions only choose the code page, and SayToDebugger widens a UTF-8
 * line before handing it to the debugger's output.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace tamarind {
namespace {

std::wstring Widen(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // The byte count is passed rather than -1, so embedded NULs are converted too and no terminator
  // is counted in the returned length.
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string Narrow(UINT code_page, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  return Widen(CP_UTF8, text);
}

std::wstring WideFromAnsi(std::string_view bytes) {
  return Widen(CP_ACP, bytes);
}

std::string AnsiFromWide(std::wstring_view text) {
  return Narrow(CP_ACP, text);
}

std::string Utf8FromWide(std::wstring_view text) {
  return Narrow(CP_UTF8, text);
}

void SayToDebugger(std::string_view line) {
  // A program without a console has no standard error; DebugView and debuggers read this.
  const std::wstring text = L"tamarind: " + WideFromUtf8(line) + L"\n";
  OutputDebugStringW(text.c_str());
}

}  // namespace tamarind
