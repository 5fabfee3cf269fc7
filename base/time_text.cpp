/*
 * Formats a time of day by a locale's TimeStyle and checks that a locale's separator is a single
 * ASCII punctuation byte.
 */
#include "base/time_text.h"

namespace tamarind {
namespace {

std::string TwoDigits(int value) {
  // Only the last two decimal digits are written: 7 gives "07" and 123 gives "23".
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string FormatTimeOfDay(const TimeStyle& style, const std::tm& local) {
  int hour = local.tm_hour;
  // On a 12-hour clock, 0 and 12 become 12 and 13 becomes 1. The designator below still reads the
  // unchanged tm_hour.
  if (style.twelve_hour) hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string time = hour < 10 && !style.hour_leading_zero
                         ? std::string(1, static_cast<char>('0' + hour))
                         : TwoDigits(hour);
  time += style.separator + TwoDigits(local.tm_min) + style.separator + TwoDigits(local.tm_sec);
  if (!style.twelve_hour) return time;
  const std::string& designator = local.tm_hour < 12 ? style.am : style.pm;
  return style.designator_first ? designator + ' ' + time : time + ' ' + designator;
}

bool IsTimeSeparator(std::string_view text) {
  if (text.size() != 1) return false;
  const char character = text.front();
  // These four ranges are the printable ASCII bytes that are neither letters, digits nor space.
  return (character >= '!' && character <= '/') || (character >= ':' && character <= '@') ||
         (character >= '[' && character <= '`') || (character >= '{' && character <= '~');
}

}  // namespace tamarind
