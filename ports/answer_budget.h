#pragma once

#include <cstddef>

namespace tamarind {

// The most of one answer (the bytes one port gave in one step) that is kept. Large enough for a
// device's firmware dump of a few MiB; small enough that thirty ports' answers, and the records
// kept of them, cannot exhaust memory. Bytes beyond it are still read, so the device is drained,
// and dropped.
inline constexpr std::size_t kAnswerKeptBytes = std::size_t{4} << 20;

}  // namespace tamarind
