/*
 * Checks how a locale's time settings become a time style and its text, and that SystemClock's
 * texts follow format changes the user makes while the program runs. Rows of LocaleCase feed one
 * parameterised test: each row's LocaleTimeInfo goes through TimeStyleFromLocaleInfo, then
 * FormatTimeOfDay formats two fixed times with that style. The fixture reads the user's time and
 * short date formats when built and writes them back when destroyed, so its tests can set them
 * with SetLocaleInfoA. Those tests match the shape of the text by regex, because the clock gives
 * the current time and date.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <regex>
#include <string>

#include "base/clock.h"
#include "base/clock_win32.h"
#include "testing/time_of_day.h"

namespace tamarind {
namespace {

using testing::TimeOfDay;

// One row of the table: name becomes the test's name and info goes to TimeStyleFromLocaleInfo.
// Each of the last two members is the text expected for its time. 13:05:09 lies past noon and
// 09:05:07 has a one-digit hour, so together they show the 12 or 24 hour choice and the hour
// padding; en_us, for example, gives "1:05:09 PM" and "9:05:07 AM".
struct LocaleCase {
  const char* name;
  LocaleTimeInfo info;
  const char* at_13_05_09;
  const char* at_09_05_07;
};

class LocaleTimeTable : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTimeTable, GivesTheTimeOfDayTheLocaleAsksFor) {
  const LocaleCase& row = GetParam();
  // The style is made once and serves both times, so the two texts come from the same reading of
  // the row.
  const TimeStyle style = TimeStyleFromLocaleInfo(row.info);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(13, 5, 9)), row.at_13_05_09);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(9, 5, 7)), row.at_09_05_07);
}

// Each LocaleTimeInfo: picture, ITIME, ITLZERO, STIME, S1159, S2359, ITIMEMARKPOSN.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleTimeTable,
    ::testing::Values(
        LocaleCase{
            "en_us", {"h:mm:ss tt", "0", "0", ":", "AM", "PM", "0"}, "1:05:09 PM", "9:05:07 AM"},
        LocaleCase{"de_de", {"HH:mm:ss", "1", "1", ":", "", "", "0"}, "13:05:09", "09:05:07"},
        LocaleCase{"ja_jp_24_hour_unpadded",
                   {"H:mm:ss", "1", "0", ":", "午前", "午後", "1"},
                   "13:05:09",
                   "9:05:07"},
        LocaleCase{"ko_kr_designator_first",
                   {"tt h:mm:ss", "0", "0", ":", "오전", "오후", "1"},
                   "오후 1:05:09",
                   "오전 9:05:07"},
        LocaleCase{"fi_fi_dot_separator",
                   {"H.mm.ss", "1", "0", ".", "ap.", "ip.", "0"},
                   "13.05.09",
                   "9.05.07"},
        LocaleCase{"quoted_separator",
                   {"HH'.'mm'.'ss", "1", "1", ":", "", "", "0"},
                   "13.05.09",
                   "09.05.07"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// The user's own picture wins over single values left from the locale it replaced.
INSTANTIATE_TEST_SUITE_P(
    PictureAndValues, LocaleTimeTable,
    ::testing::Values(LocaleCase{"padded_12_hour_picture_over_24_hour_values",
                                 {"hh:mm:ss tt", "1", "0", ".", "AM", "PM", "1"},
                                 "01:05:09 PM",
                                 "09:05:07 AM"},
                      LocaleCase{"12_hour_picture_without_designator_places_it_by_the_value",
                                 {"h:mm:ss", "0", "0", ":", "AM", "PM", "1"},
                                 "PM 1:05:09",
                                 "AM 9:05:07"},
                      LocaleCase{"no_picture_24_hour_values",
                                 {"", "1", "1", "-", "", "", "0"},
                                 "13-05-09",
                                 "09-05-07"},
                      LocaleCase{"no_picture_12_hour_designator_first",
                                 {"", "0", "0", ":", "AM", "PM", "1"},
                                 "PM 1:05:09",
                                 "AM 9:05:07"},
                      LocaleCase{"nothing_at_all", {}, "1:05:09 pm", "9:05:07 am"},
                      LocaleCase{"12_hour_without_designators",
                                 {"h:mm:ss tt", "0", "0", ":", "", "", "0"},
                                 "1:05:09 pm",
                                 "9:05:07 am"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// The user changes the formats while the program runs: the next text follows them.
class UserLocaleChange : public ::testing::Test {
 protected:
  UserLocaleChange()
      : time_before_(Get(LOCALE_STIMEFORMAT)), date_before_(Get(LOCALE_SSHORTDATE)) {}
  // Puts back both formats even when the test failed partway, so a run leaves the user's settings
  // as it found them.
  ~UserLocaleChange() override {
    Set(LOCALE_STIMEFORMAT, time_before_);
    Set(LOCALE_SSHORTDATE, date_before_);
  }
  static std::string Get(LCTYPE type) {
    char value[128] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, sizeof value);
    return value;
  }
  static void Set(LCTYPE type, const std::string& value) {
    // The last error code is printed on failure. ASSERT_TRUE returns only from Set, so the test
    // that called it goes on.
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, type, value.c_str())) << GetLastError();
  }

 private:
  std::string time_before_;
  std::string date_before_;
};

TEST_F(UserLocaleChange, AStyleReadAfterAChangeFollowsTheTimeFormat) {
  Set(LOCALE_STIMEFORMAT, "HH:mm:ss");
  // The style is read after the Set, so the text follows the new picture and not one read before
  // the change.
  const std::string twenty_four_hour = SystemClock().TimeText(SystemClock().LocalTimeStyle());
  EXPECT_TRUE(std::regex_match(twenty_four_hour, std::regex(R"(\d\d:\d\d:\d\d)")))
      << twenty_four_hour;
  Set(LOCALE_STIMEFORMAT, "tt h.mm.ss");
  const std::string designator_first = SystemClock().TimeText(SystemClock().LocalTimeStyle());
  // \S+ takes the designator whatever the locale's morning and afternoon strings are, and \d{1,2}
  // allows the unpadded hour that h asks for.
  EXPECT_TRUE(std::regex_match(designator_first, std::regex(R"(\S+ \d{1,2}\.\d\d\.\d\d)")))
      << designator_first;
}

TEST_F(UserLocaleChange, TheNextDateTextFollowsTheShortDateFormat) {
  Set(LOCALE_SSHORTDATE, "yyyy-MM-dd");
  // DateText is read right after each Set with no style passed in, so it must pick up the short
  // date format at the time of the call.
  const std::string iso = SystemClock().DateText();
  EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d\d-\d\d)"))) << iso;
  Set(LOCALE_SSHORTDATE, "d/M/yy");
  const std::string short_year = SystemClock().DateText();
  EXPECT_TRUE(std::regex_match(short_year, std::regex(R"(\d{1,2}/\d{1,2}/\d\d)"))) << short_year;
}

}  // namespace
}  // namespace tamarind
