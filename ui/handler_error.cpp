/*
 * Turns a handler's std::exception into its message; other exceptions still propagate.
 */
#include "ui/handler_error.h"

#include <exception>

namespace tamarind {

std::optional<std::string> RunCatchingError(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    return error.what();
  }
  return std::nullopt;
}

}  // namespace tamarind
