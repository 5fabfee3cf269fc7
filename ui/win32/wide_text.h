#pragma once

#include <string>
#include <string_view>

namespace tamarind {

// Texts for the window, which takes UTF-16. The program's own captions and messages are UTF-8 in
// the sources; the bytes of the job, settings and log files are in the ANSI code page, as
// another Windows program writes them. Nothing here is written back to a file or a port, except
// what the user typed (AnsiFromWide).

// The program's own text, UTF-8; a malformed sequence shows as U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// A file's bytes through the ANSI code page (CP_ACP); every byte shows as something.
std::wstring WideFromAnsi(std::string_view bytes);

// What the user typed, as the bytes a file holds: the ANSI code page, "?" for what it lacks.
std::string AnsiFromWide(std::wstring_view text);

// Text for another program that reads UTF-8 (a test's driver, a debugger's output).
std::string Utf8FromWide(std::wstring_view text);

// A line of diagnostics (UTF-8) for a debugger's output.
void SayToDebugger(std::string_view line);

}  // namespace tamarind
