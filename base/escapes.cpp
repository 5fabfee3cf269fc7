#include "base/escapes.h"

#include <cstdint>

namespace tamarind {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Lower-case only: "A"…"F" are not digits in this notation.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendEscape(std::string& text, unsigned char byte) {
  text += '<';
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0f];
  text += '>';
}

// The length of the well-formed UTF-8 character of two to four bytes at the start of `bytes`
// (no overlong form, no surrogate, nothing past U+10FFFF, not U+FFFE or U+FFFF); 0 for none.
std::size_t Utf8CharacterLength(std::string_view bytes) {
  const auto byte = [bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(at) & 0x3fu);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10ffff) return 0;
  if (code >= 0xd800 && code <= 0xdfff) return 0;
  if (code == 0xfffe || code == 0xffff) return 0;
  return length;
}

// Whether the UTF-8 character of `length` bytes at the start of `bytes` is a C1 control.
bool IsC1Control(std::string_view bytes, std::size_t length) {
  return length == 2 && static_cast<unsigned char>(bytes[0]) == 0xc2 &&
         static_cast<unsigned char>(bytes[1]) < 0xa0;
}

// EncodeEscapesKeepingUtf8, with DEL and the C1 controls escaped as well when `for_terminal`.
std::string KeepingUtf8(std::string_view bytes, bool for_terminal) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x20 && byte < 0x80 && !(for_terminal && byte == 0x7f)) {
      text += bytes[at++];
      continue;
    }
    std::size_t length = byte < 0x80 ? 0 : Utf8CharacterLength(bytes.substr(at));
    if (for_terminal && IsC1Control(bytes.substr(at), length)) length = 0;
    if (length == 0) {
      AppendEscape(text, byte);
      ++at;
      continue;
    }
    text += bytes.substr(at, length);
    at += length;
  }
  return text;
}

}  // namespace

std::string DecodeEscapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '<' && at + 3 < text.size() && text[at + 3] == '>') {
      const int high = HexValue(text[at + 1]);
      const int low = HexValue(text[at + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        at += 4;
        continue;
      }
    }
    bytes.push_back(text[at]);
    ++at;
  }
  return bytes;
}

std::string EncodeEscapes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80) {
      AppendEscape(text, byte);
    } else {
      text += c;
    }
  }
  return text;
}

std::string EncodeEscapesKeepingUtf8(std::string_view bytes) {
  return KeepingUtf8(bytes, false);
}

std::string EscapeForTerminal(std::string_view line) {
  return KeepingUtf8(line, true);
}

}  // namespace tamarind
