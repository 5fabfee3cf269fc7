#pragma once

#include <cstddef>
#include <string>

namespace tamarind::testing {

// How often `part` occurs in `text`, such as a message in what a program said.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace tamarind::testing
