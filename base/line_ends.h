#pragma once

#include <string_view>

namespace tamarind {

// Calls `line` for each line of `text`, in order, where CR LF, a lone LF and a lone CR each end a
// line (LF CR is two line ends). A line end at the very end starts no further line, and an empty
// text has none. Returns whether the text ends with a line end. How the job, settings and port
// map files are read, whatever system wrote them.
template <typename Line>
bool ForEachLine(std::string_view text, Line&& line) {
  std::size_t start = 0;
  bool ends_with_line_end = false;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line(text.substr(start));
      return false;
    }
    line(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    ends_with_line_end = true;
  }
  return ends_with_line_end;
}

}  // namespace tamarind
