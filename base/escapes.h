#pragma once

#include <string>
#include <string_view>

namespace tamarind {

// The byte notation of job lines and records: "<", two lower-case hex digits, ">" stand for one
// byte ("<0d>" is 0x0D; "<0D>" and "<d>" are no escapes).

// Turns every complete escape in `text` into its byte; everything else is copied unchanged.
std::string DecodeEscapes(std::string_view text);

// Writes every control byte (below 0x20) and every byte from 0x80 up as an escape; the other
// bytes, 0x7F included, are copied unchanged.
std::string EncodeEscapes(std::string_view bytes);

// Like EncodeEscapes, but keeps text a person wrote: every well-formed UTF-8 character from
// U+0080 up stays as it is, except U+FFFE and U+FFFF, which no XML document may hold; stray
// bytes of other encodings (Shift-JIS, Latin-1, a cut character) are escaped byte by byte.
// The result is valid UTF-8 with no control character, fit for XML and JSON text as it stands.
std::string EncodeEscapesKeepingUtf8(std::string_view bytes);

// For a line shown on a terminal, which would act on control bytes (retitle the window, clear the
// screen, move the cursor): like EncodeEscapesKeepingUtf8, but DEL and the C1 controls are escaped
// too, a C1 control written in UTF-8 (U+0080 to U+009F) byte by byte ("<c2><9b>"). Readable
// text, Japanese included, stays as it is.
std::string EscapeForTerminal(std::string_view line);

}  // namespace tamarind
