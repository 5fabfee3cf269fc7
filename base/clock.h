#pragma once

#include <cstdint>
#include <string>

#include "base/time_text.h"

namespace tamarind {

// Milliseconds since some fixed start, wrapping after 2^32; compare with unsigned arithmetic.
using Tick = std::uint32_t;

// The time sources the program reads: the millisecond tick count and the local time of day and
// date as text. Injected, so that tests drive a whole job tick by tick without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Tick TickCount() const = 0;
  // The time style of the locale in use now, read from the platform at each call: callers that
  // stamp many records keep it (a job reads it once, when it starts).
  virtual TimeStyle LocalTimeStyle() const = 0;
  // Local time of day in `style` (see FormatTimeOfDay): the same shape in every locale, so that a
  // program reading the log can parse it.
  virtual std::string TimeText(const TimeStyle& style) const = 0;
  // Local date in the locale's short date format.
  virtual std::string DateText() const = 0;
  // The wall clock: milliseconds since 1970-01-01 00:00:00 UTC (see UtcTimeText). Unlike the
  // tick count it follows changes of the system time, so only records are stamped with it.
  virtual std::int64_t UtcMilliseconds() const = 0;
};

// The platform's clock: a monotonic tick count, the time of day, the locale's time style
// (LocaleTimeStyle()), the date
// in the locale's short date picture and the system's UTC time. On Linux the locale is the one
// setlocale(LC_ALL, "") set at start-up.
const Clock& SystemClock();

// The time style of the locale the calling thread uses now, read from the platform each call.
TimeStyle LocaleTimeStyle();

}  // namespace tamarind
