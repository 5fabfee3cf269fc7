#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tamarind {

// Runs one of the engine's handlers (the creation sequence, a tick) to its end, or to the error
// it raised: that error's message, which a window shows once it has brought its controls up to
// date; nothing when the handler ended well.
std::optional<std::string> RunCatchingError(const std::function<void()>& handler);

}  // namespace tamarind
