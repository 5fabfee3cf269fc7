#include "base/utc_time.h"

#include <algorithm>

namespace tamarind {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// 0000-01-01 and 9999-12-31 23:59:59.999 in milliseconds since 1970.
constexpr std::int64_t kFirst = -719'528 * kMillisecondsPerDay;
constexpr std::int64_t kLast = 2'932'897 * kMillisecondsPerDay - 1;

struct CivilDate {
  std::int64_t year;
  int month;  // 1 … 12
  int day;    // 1 … 31
};

// The proleptic Gregorian date `days` after 1970-01-01, counted in eras of 400 years, which all
// have the same number of days.
CivilDate DateFromDays(std::int64_t days) {
  days += 719'468;  // from 0000-03-01, so that a leap day is the last day of its year
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void AppendDigits(std::string& text, std::int64_t value, int width) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int at = width - 1; at >= 0; --at, value /= 10) {
    digits[static_cast<std::size_t>(at)] = static_cast<char>('0' + value % 10);
  }
  text += digits;
}

}  // namespace

std::string UtcTimeText(std::int64_t milliseconds) {
  milliseconds = std::clamp(milliseconds, kFirst, kLast);
  // Rounded down, also before 1970: -1 ms is 1969-12-31T23:59:59.999Z.
  std::int64_t days = milliseconds / kMillisecondsPerDay;
  std::int64_t of_day = milliseconds % kMillisecondsPerDay;
  if (of_day < 0) {
    of_day += kMillisecondsPerDay;
    days -= 1;
  }
  const CivilDate date = DateFromDays(days);
  std::string text;
  text.reserve(24);
  AppendDigits(text, date.year, 4);
  text += '-';
  AppendDigits(text, date.month, 2);
  text += '-';
  AppendDigits(text, date.day, 2);
  text += 'T';
  AppendDigits(text, of_day / 3'600'000, 2);
  text += ':';
  AppendDigits(text, of_day / 60'000 % 60, 2);
  text += ':';
  AppendDigits(text, of_day / 1000 % 60, 2);
  text += '.';
  AppendDigits(text, of_day % 1000, 3);
  text += 'Z';
  return text;
}

}  // namespace tamarind
