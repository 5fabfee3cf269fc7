/*
 * Writes whole lines and one line rewritten in place, remembering the shown line's length so a
 * shorter rewrite blanks the rest and a whole line first ends it.
 */
#include "ui/run/console_lines.h"

#include <algorithm>
#include <string>

namespace tamarind {

void ConsoleLines::Line(std::string_view line) {
  EndInPlace();
  std::string bytes(line);
  bytes += '\n';
  write_(bytes);
}

void ConsoleLines::InPlace(std::string_view line) {
  std::string bytes = "\r";
  bytes += line;
  // Blanks over the rest of a longer line before it.
  if (in_place_length_ > line.size()) {
    const std::size_t rest = in_place_length_ - line.size();
    bytes.append(rest, ' ');
  }
  write_(bytes);
  // At least 1, so even an empty line counts as shown and EndInPlace still ends it; "abc" then "a"
  // sends "\ra" and two blanks.
  in_place_length_ = std::max<std::size_t>(line.size(), 1);
}

void ConsoleLines::EndInPlace() {
  if (in_place_length_ == 0) return;
  in_place_length_ = 0;
  write_("\n");
}

}  // namespace tamarind
