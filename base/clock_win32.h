#pragma once

#include <string>

#include "base/time_text.h"

namespace tamarind {

// What a Windows locale says about the time of day, each value as GetLocaleInfo gives it.
struct LocaleTimeInfo {
  std::string time_format;      // LOCALE_STIMEFORMAT, the picture: "h:mm:ss tt", "HH:mm:ss"
  std::string clock;            // LOCALE_ITIME: "0" 12-hour, "1" 24-hour
  std::string hour_zero;        // LOCALE_ITLZERO: "1" when the hour has a leading zero
  std::string separator;        // LOCALE_STIME
  std::string am;               // LOCALE_S1159
  std::string pm;               // LOCALE_S2359
  std::string marker_position;  // LOCALE_ITIMEMARKPOSN: "1" when the designator comes first
};

// The time style `info` describes. The picture decides when it has an hour ("h" a 12-hour clock,
// "H" a 24-hour one, doubled for a leading zero; the literal text up to the minutes, quotes
// removed, as separator when it is one punctuation character; "tt" before the hour for a
// designator first); the single values stand in for whatever the picture leaves open, and
// TimeStyle's defaults for whatever is empty or unusable.
TimeStyle TimeStyleFromLocaleInfo(const LocaleTimeInfo& info);

}  // namespace tamarind
