#pragma once

#include <ctime>

namespace tamarind::testing {

// A local time with only the time of day set, which is all a record's time reads.
inline std::tm TimeOfDay(int hour, int minute, int second) {
  std::tm local{};
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

}  // namespace tamarind::testing
