#pragma once

#include <string>
#include <string_view>

namespace tamarind {

// `bytes` in the base64 alphabet of RFC 4648 ("A"…"Z", "a"…"z", "0"…"9", "+", "/"), padded with
// "=" to a multiple of four characters, on one line: every byte value, NUL included, comes back
// unchanged from any standard decoder.
std::string EncodeBase64(std::string_view bytes);

}  // namespace tamarind
