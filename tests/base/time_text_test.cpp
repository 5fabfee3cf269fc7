/*
 * Checks FormatTimeOfDay against a table of TimeStyle values, each formatting four times of day;
 * two helpers build 24-hour and 12-hour styles from a default TimeStyle by setting only the fields
 * each kind uses.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "testing/time_of_day.h"

namespace tamarind {
namespace {

using testing::TimeOfDay;

// twelve_hour is set false here while TwelveHour leaves it at its default, so the default
// TimeStyle is taken to be 12-hour, as the first row also expects.
TimeStyle TwentyFourHour(bool leading_zero, std::string separator) {
  TimeStyle style;
  style.twelve_hour = false;
  style.hour_leading_zero = leading_zero;
  style.separator = std::move(separator);
  return style;
}

TimeStyle TwelveHour(bool leading_zero, std::string am, std::string pm, bool designator_first) {
  TimeStyle style;
  style.hour_leading_zero = leading_zero;
  style.am = std::move(am);
  style.pm = std::move(pm);
  style.designator_first = designator_first;
  return style;
}

struct StyleCase {
  const char* name;
  TimeStyle style;
  const char* at_13_23_29;
  const char* at_09_05_07;
  const char* at_00_00_00;
  const char* at_12_00_00;
};

class TimeOfDayTable : public ::testing::TestWithParam<StyleCase> {};

// Midnight and noon are the 12-hour clock's edge cases: hour 0 shows as 12 with am, hour 12 as 12
// with pm, and 13 as 1 with pm.
TEST_P(TimeOfDayTable, HasHoursSeparatorMinutesSecondsAndTheDesignatorOnlyOnA12HourClock) {
  const StyleCase& row = GetParam();
  EXPECT_EQ(FormatTimeOfDay(row.style, TimeOfDay(13, 23, 29)), row.at_13_23_29);
  EXPECT_EQ(FormatTimeOfDay(row.style, TimeOfDay(9, 5, 7)), row.at_09_05_07);
  EXPECT_EQ(FormatTimeOfDay(row.style, TimeOfDay(0, 0, 0)), row.at_00_00_00);
  EXPECT_EQ(FormatTimeOfDay(row.style, TimeOfDay(12, 0, 0)), row.at_12_00_00);
}

// The default row expects "am" and "pm" with an unpadded hour and ":"; designator_first puts the
// designator and one space before the time, so 13:23:29 becomes "午後 1:23:29".
INSTANTIATE_TEST_SUITE_P(
    Styles, TimeOfDayTable,
    ::testing::Values(StyleCase{"where_the_locale_gives_nothing", TimeStyle{}, "1:23:29 pm",
                                "9:05:07 am", "12:00:00 am", "12:00:00 pm"},
                      StyleCase{"24_hour_padded", TwentyFourHour(true, ":"), "13:23:29", "09:05:07",
                                "00:00:00", "12:00:00"},
                      StyleCase{"24_hour_unpadded", TwentyFourHour(false, ":"), "13:23:29",
                                "9:05:07", "0:00:00", "12:00:00"},
                      StyleCase{"dot_separator", TwentyFourHour(true, "."), "13.23.29", "09.05.07",
                                "00.00.00", "12.00.00"},
                      StyleCase{"12_hour_padded", TwelveHour(true, "AM", "PM", false),
                                "01:23:29 PM", "09:05:07 AM", "12:00:00 AM", "12:00:00 PM"},
                      StyleCase{"designator_first", TwelveHour(false, "午前", "午後", true),
                                "午後 1:23:29", "午前 9:05:07", "午前 12:00:00", "午後 12:00:00"}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind
