/*
 * Encodes bytes as padded base64: each full group of three bytes becomes four alphabet characters,
 * and a last one or two bytes become two or three characters followed by '='.
 */
#include "base/base64.h"

#include <cstdint>

namespace tamarind {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  // Four characters per started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
        static_cast<unsigned char>(bytes[at + 2]);
    text += kAlphabet[group >> 18 & 0x3f];
    text += kAlphabet[group >> 12 & 0x3f];
    text += kAlphabet[group >> 6 & 0x3f];
    text += kAlphabet[group & 0x3f];
  }
  const std::size_t left = bytes.size() - at;
  if (left == 0) return text;
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
  if (left == 2)
    group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  text += kAlphabet[group >> 18 & 0x3f];
  text += kAlphabet[group >> 12 & 0x3f];
  // With one byte left the third character is '=' as well: the single byte 0x4d gives "TQ==".
  text += left == 2 ? kAlphabet[group >> 6 & 0x3f] : '=';
  text += '=';
  return text;
}

}  // namespace tamarind
