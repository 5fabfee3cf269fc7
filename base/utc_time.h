#pragma once

#include <cstdint>
#include <string>

namespace tamarind {

// `milliseconds` since 1970-01-01 00:00:00 UTC as ISO 8601 UTC time with milliseconds,
// "2026-12-12T21:45:36.123Z": always that shape, whatever the locale, so that a program reading
// the records parses it and sorts it as text. Leap seconds are not counted, as the system clocks
// count none. Years 0000 … 9999; a time before or after is clamped to the first or last
// millisecond of that range.
std::string UtcTimeText(std::int64_t milliseconds);

}  // namespace tamarind
