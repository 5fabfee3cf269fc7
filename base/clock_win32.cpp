// The clock for Windows: the system tick count and the user's locale, read at each call so that
// a change made in the control panel shows in the next record.
#include "base/clock_win32.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/clock.h"

namespace tamarind {
namespace {

struct HourField {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool twelve_hour = false;
};

// The first run of 'h' or 'H' outside quotes.
std::optional<HourField> FindHour(std::string_view picture) {
  bool quoted = false;
  for (std::size_t at = 0; at < picture.size(); ++at) {
    const char letter = picture[at];
    if (letter == '\'') quoted = !quoted;
    if (quoted || (letter != 'h' && letter != 'H')) continue;
    std::size_t end = at;
    while (end < picture.size() && picture[end] == letter) ++end;
    return HourField{at, end, letter == 'h'};
  }
  return std::nullopt;
}

// The literal text from `from` up to the next minutes field, quotes removed.
std::string TextBeforeMinutes(std::string_view picture, std::size_t from) {
  std::string text;
  bool quoted = false;
  for (std::size_t at = from; at < picture.size(); ++at) {
    const char character = picture[at];
    if (character == '\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && character == 'm') return text;
    text += character;
  }
  return {};
}

bool HasDesignatorBefore(std::string_view picture, std::size_t hour_begin) {
  bool quoted = false;
  for (std::size_t at = 0; at < hour_begin; ++at) {
    if (picture[at] == '\'') quoted = !quoted;
    if (!quoted && picture[at] == 't') return true;
  }
  return false;
}

bool HasDesignator(std::string_view picture) {
  bool quoted = false;
  for (const char character : picture) {
    if (character == '\'') quoted = !quoted;
    if (!quoted && character == 't') return true;
  }
  return false;
}

std::string LocaleValue(LCTYPE type) {
  char value[128];
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, sizeof value);
  return length > 0 ? std::string(value, static_cast<std::size_t>(length - 1)) : std::string();
}

std::tm LocalNow(SYSTEMTIME& now) {
  GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  return local;
}

class SystemClockImpl final : public Clock {
 public:
  // The system's own 32-bit count, wrapping after 49.7 days like every Tick.
  Tick TickCount() const override { return GetTickCount(); }

  TimeStyle LocalTimeStyle() const override { return LocaleTimeStyle(); }

  std::string TimeText(const TimeStyle& style) const override {
    SYSTEMTIME now;
    return FormatTimeOfDay(style, LocalNow(now));
  }

  std::string DateText() const override {
    SYSTEMTIME now;
    LocalNow(now);
    char text[128];
    const int length =
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, text, sizeof text);
    if (length > 1) return std::string(text, static_cast<std::size_t>(length - 1));
    // Where the locale gives nothing: "m/d/yy".
    std::snprintf(text, sizeof text, "%u/%u/%02u", now.wMonth, now.wDay, now.wYear % 100u);
    return text;
  }

  std::int64_t UtcMilliseconds() const override {
    // 100 ns intervals since 1601-01-01 UTC, to the microsecond rather than the tick interrupt.
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t intervals =
        static_cast<std::int64_t>(std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime);
    constexpr std::int64_t kIntervalsFrom1601To1970 = 116'444'736'000'000'000;
    return (intervals - kIntervalsFrom1601To1970) / 10'000;
  }
};

}  // namespace

TimeStyle TimeStyleFromLocaleInfo(const LocaleTimeInfo& info) {
  TimeStyle style;
  if (!info.clock.empty()) style.twelve_hour = info.clock != "1";
  style.hour_leading_zero = info.hour_zero == "1";
  if (IsTimeSeparator(info.separator)) style.separator = info.separator;
  style.designator_first = info.marker_position == "1";
  // Designators left empty keep "am" and "pm": a 12-hour time without one would not say which
  // half of the day it is.
  if (!info.am.empty() && !info.pm.empty()) {
    style.am = info.am;
    style.pm = info.pm;
  }

  const std::string_view picture = info.time_format;
  const std::optional<HourField> hour = FindHour(picture);
  if (!hour) return style;
  style.twelve_hour = hour->twelve_hour;
  style.hour_leading_zero = hour->end - hour->begin >= 2;
  const std::string separator = TextBeforeMinutes(picture, hour->end);
  if (IsTimeSeparator(separator)) style.separator = separator;
  if (HasDesignator(picture)) style.designator_first = HasDesignatorBefore(picture, hour->begin);
  return style;
}

TimeStyle LocaleTimeStyle() {
  return TimeStyleFromLocaleInfo({LocaleValue(LOCALE_STIMEFORMAT), LocaleValue(LOCALE_ITIME),
                                  LocaleValue(LOCALE_ITLZERO), LocaleValue(LOCALE_STIME),
                                  LocaleValue(LOCALE_S1159), LocaleValue(LOCALE_S2359),
                                  LocaleValue(LOCALE_ITIMEMARKPOSN)});
}

const Clock& SystemClock() {
  static const SystemClockImpl clock;
  return clock;
}

}  // namespace tamarind
