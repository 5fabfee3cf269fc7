#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tamarind {

// How a locale writes a time of day in a record, as far as records use it: hours, separator,
// minutes, separator, seconds, and for a 12-hour clock the AM/PM designator set off by one
// space. Each platform reads its locale into one of these; the default is the form used where
// the locale gives nothing ("1:23:29 pm").
struct TimeStyle {
  bool twelve_hour = true;
  bool hour_leading_zero = false;
  std::string separator = ":";
  std::string am = "am";
  std::string pm = "pm";
  bool designator_first = false;  // "PM 1:23:29" instead of "1:23:29 PM"
};

// The time of day of `local` (hour, minute and second; nothing else is read) in `style`:
// minutes and seconds always two digits, the hour two digits only with `hour_leading_zero`,
// midnight and noon as 12 on a 12-hour clock.
std::string FormatTimeOfDay(const TimeStyle& style, const std::tm& local);

// Whether a locale's `text` can stand between the parts of a record's time: one ASCII
// punctuation character, decided on the byte itself since the text comes from any locale.
bool IsTimeSeparator(std::string_view text);

}  // namespace tamarind
