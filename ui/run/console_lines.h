#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace tamarind {

// The runner's standard output: whole lines, and on a terminal one line that is rewritten in
// place (a carriage return, the new text, blanks over what is left of the old one). A whole line
// after it starts on a line of its own, so the last figures stay on the screen.
class ConsoleLines {
 public:
  using Write = std::function<void(std::string_view bytes)>;

  explicit ConsoleLines(Write write) : write_(std::move(write)) {}

  void Line(std::string_view line);
  void InPlace(std::string_view line);
  // Ends a line rewritten in place, if one shows, so that what comes next (a problem on standard
  // error, which shares the terminal) starts a line of its own.
  void EndInPlace();

 private:
  Write write_;
  std::size_t in_place_length_ = 0;  // of the line shown in place; 0 when none shows
};

}  // namespace tamarind
