/*
 * Implements the Linux clock and reads the locale's time style from the C library's time pictures.
 * TimeStyleFromPicture expands %r, %T and %R with ExpandWholeTimes, then walks NextConversion's
 * conversions to find the first hour and the first designator and derives the style from them.
 * LocaleTimeStyle feeds it the nl_langinfo values, and SystemClock hands out one shared
 * SystemClockImpl.
 */
#include "base/clock_linux.h"

#include <langinfo.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tamarind {
namespace {

// Where the locale gives no picture: "m/d/yy".
constexpr const char* kFallbackDate = "%-m/%-d/%y";

// strftime returns 0 when the result does not fit in 256 bytes, so such a picture gives an empty
// string.
std::string Format(const char* picture, const std::tm& local) {
  char text[256];
  const std::size_t length = std::strftime(text, sizeof text, picture, &local);
  return std::string(text, length);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

// One conversion of a time picture: '%', an optional flag (GNU's _ - 0 ^ #), a width, an E or O
// modifier, and its letter. "%%" is plain text, not a conversion.
struct Conversion {
  std::size_t begin = 0;
  std::size_t end = 0;
  char flag = '\0';
  char letter = '\0';
};

// Scans from `from` for the next conversion. "%%" is stepped over as text, and a picture that ends
// inside a conversion ("%-" at the end) gives none, as does one with no '%' left.
std::optional<Conversion> NextConversion(std::string_view picture, std::size_t from) {
  for (std::size_t at = picture.find('%', from); at != std::string_view::npos;
       at = picture.find('%', at)) {
    Conversion conversion{.begin = at};
    std::size_t next = at + 1;
    if (next < picture.size() &&
        std::string_view("_-0^#").find(picture[next]) != std::string_view::npos) {
      conversion.flag = picture[next++];
    }
    while (next < picture.size() && picture[next] >= '0' && picture[next] <= '9') ++next;
    if (next < picture.size() && (picture[next] == 'E' || picture[next] == 'O')) ++next;
    if (next >= picture.size()) return std::nullopt;
    if (picture[next] == '%') {
      at = next + 1;
      continue;
    }
    conversion.letter = picture[next];
    conversion.end = next + 1;
    return conversion;
  }
  return std::nullopt;
}

// The picture with the conversions that stand for whole times written out: %r as the locale's
// 12-hour picture (the standard one when the locale has none), %T and %R as the standard ones.
std::string ExpandWholeTimes(std::string_view picture, std::string_view ampm_picture) {
  std::string expanded;
  std::size_t copied = 0;
  for (auto conversion = NextConversion(picture, 0); conversion;
       conversion = NextConversion(picture, conversion->end)) {
    std::string_view whole;
    if (conversion->letter == 'r') whole = ampm_picture.empty() ? "%I:%M:%S %p" : ampm_picture;
    if (conversion->letter == 'T') whole = "%H:%M:%S";
    if (conversion->letter == 'R') whole = "%H:%M";
    if (whole.empty()) continue;
    // "%T %Z" becomes "%H:%M:%S %Z": the text before the conversion and its expansion are
    // appended, and copying resumes after it, so conversions skipped above come along with that
    // text.
    expanded.append(picture.substr(copied, conversion->begin - copied)).append(whole);
    copied = conversion->end;
  }
  return expanded.append(picture.substr(copied));
}

std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& character : lower) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return lower;
}

class SystemClockImpl final : public Clock {
 public:
  Tick TickCount() const override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Truncated to 32 bits, so the count wraps as Tick does, and callers compare ticks with
    // unsigned arithmetic.
    return static_cast<Tick>(milliseconds);
  }

  TimeStyle LocalTimeStyle() const override { return LocaleTimeStyle(); }

  std::string TimeText(const TimeStyle& style) const override {
    return FormatTimeOfDay(style, LocalNow());
  }

  std::string DateText() const override {
    const char* picture = ::nl_langinfo(D_FMT);
    // An empty or missing D_FMT falls back to month/day/two-digit year.
    return Format(picture != nullptr && *picture != '\0' ? picture : kFallbackDate, LocalNow());
  }

  std::int64_t UtcMilliseconds() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
  }
};

}  // namespace

TimeStyle TimeStyleFromPicture(std::string_view time_picture, std::string_view ampm_picture,
                               std::string_view am, std::string_view pm) {
  const std::string picture = ExpandWholeTimes(time_picture, ampm_picture);
  std::optional<Conversion> hour;
  std::optional<Conversion> designator;
  for (auto conversion = NextConversion(picture, 0); conversion;
       conversion = NextConversion(picture, conversion->end)) {
    const char letter = conversion->letter;
    if (!hour && (letter == 'H' || letter == 'I' || letter == 'k' || letter == 'l'))
      hour = conversion;
    if (!designator && (letter == 'p' || letter == 'P')) designator = conversion;
  }
  TimeStyle style;
  // Designators left empty keep "am" and "pm": a 12-hour time without one would not say which
  // half of the day it is.
  if (!am.empty() && !pm.empty()) {
    // %P asks for lower-case designators, so the locale's "AM" and "PM" become "am" and "pm"; %p
    // keeps them as given.
    const bool lower_case = designator && designator->letter == 'P';
    style.am = lower_case ? AsciiLowerCase(am) : std::string(am);
    style.pm = lower_case ? AsciiLowerCase(pm) : std::string(pm);
  }
  // Without an hour conversion the clock, the leading zero and the separator keep TimeStyle's
  // defaults.
  if (!hour) return style;

  style.twelve_hour = hour->letter == 'I' || hour->letter == 'l';
  style.hour_leading_zero = hour->flag == '0' || ((hour->letter == 'H' || hour->letter == 'I') &&
                                                  hour->flag != '-' && hour->flag != '_');
  const std::optional<Conversion> minutes = NextConversion(picture, hour->end);
  // The separator is taken only when %M follows the hour after exactly one character that
  // IsTimeSeparator accepts: "%H:%M" gives ":", and "%H%M" keeps the default.
  if (minutes && minutes->letter == 'M' && minutes->begin == hour->end + 1 &&
      IsTimeSeparator(std::string_view(picture).substr(hour->end, 1))) {
    style.separator = picture.substr(hour->end, 1);
  }
  // The designator comes first only when its conversion starts before the hour's, as in "%p
  // %I:%M".
  style.designator_first = designator && designator->begin < hour->begin;
  return style;
}

TimeStyle LocaleTimeStyle() {
  return TimeStyleFromPicture(::nl_langinfo(T_FMT), ::nl_langinfo(T_FMT_AMPM),
                              ::nl_langinfo(AM_STR), ::nl_langinfo(PM_STR));
}

const Clock& SystemClock() {
  // One static instance, built on the first call and shared by every caller.
  static const SystemClockImpl clock;
  return clock;
}

}  // namespace tamarind
