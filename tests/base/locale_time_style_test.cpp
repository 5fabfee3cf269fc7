// The Linux reading of a locale's time style: from the C library's time picture, and from the
// generated locales themselves (scripts/setup generates them).
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "base/clock.h"
#include "base/clock_linux.h"
#include "testing/time_of_day.h"

namespace tamarind {
namespace {

using testing::TimeOfDay;

// One row of the picture table: the time picture and 12-hour picture given to
// TimeStyleFromPicture, the two designators, and the text expected at 09:05:07 and 21:05:07; name
// becomes the test name's suffix, so it may hold only letters, digits and underscores.
struct PictureCase {
  const char* name;
  const char* time_picture;
  const char* ampm_picture;
  const char* am;
  const char* pm;
  const char* at_09_05_07;
  const char* at_21_05_07;
};

class PictureTable : public ::testing::TestWithParam<PictureCase> {};

// Two times are checked because only a pair tells the kinds apart: hour 21 prints as "21" on a
// 24-hour style but as "9" or "09" with the pm designator on a 12-hour one.
TEST_P(PictureTable, GivesTheStyleThePictureDescribes) {
  const PictureCase& row = GetParam();
  const TimeStyle style = TimeStyleFromPicture(row.time_picture, row.ampm_picture, row.am, row.pm);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(9, 5, 7)), row.at_09_05_07);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(21, 5, 7)), row.at_21_05_07);
}

// The rows expect "am" and "pm" when a 12-hour picture comes with empty designators, an unpadded
// 12-hour clock when there is no picture or no hour in it, and ":" as separator unless the hour is
// followed by one plain character, as "." in minus_H_does_not_pad; " h " and "%%" both give ":".
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTable,
    ::testing::Values(
        PictureCase{"H_pads", "%H:%M:%S", "", "AM", "PM", "09:05:07", "21:05:07"},
        PictureCase{"k_does_not_pad", "%k:%M:%S", "", "AM", "PM", "9:05:07", "21:05:07"},
        PictureCase{"minus_H_does_not_pad", "%-H.%M.%S", "", "", "", "9.05.07", "21.05.07"},
        PictureCase{"zero_k_pads", "%0k:%M:%S", "", "", "", "09:05:07", "21:05:07"},
        PictureCase{"O_modifier", "%OH:%OM:%OS", "", "", "", "09:05:07", "21:05:07"},
        PictureCase{"T_is_the_standard_24_hour_time", "%T", "", "", "", "09:05:07", "21:05:07"},
        PictureCase{"l_is_12_hour_unpadded", "%l:%M:%S %p", "", "AM", "PM", "9:05:07 AM",
                    "9:05:07 PM"},
        PictureCase{"minus_I_does_not_pad", "%-I:%M %p", "", "AM", "PM", "9:05:07 AM",
                    "9:05:07 PM"},
        PictureCase{"r_is_the_12_hour_picture", "%r", "%I.%M.%S %p", "AM", "PM", "09.05.07 AM",
                    "09.05.07 PM"},
        PictureCase{"r_without_a_12_hour_picture", "%r", "", "AM", "PM", "09:05:07 AM",
                    "09:05:07 PM"},
        PictureCase{"designator_before_the_hour", "%r", "%p%I時%M分%S秒", "午前", "午後",
                    "午前 09:05:07", "午後 09:05:07"},
        PictureCase{"P_is_lower_case", "%I:%M:%S %P", "", "AM", "PM", "09:05:07 am", "09:05:07 pm"},
        PictureCase{"empty_designators_on_a_12_hour_clock", "%I:%M:%S %p", "", "", "",
                    "09:05:07 am", "09:05:07 pm"},
        PictureCase{"two_characters_between_hour_and_minutes", "%H h %M", "", "", "", "09:05:07",
                    "21:05:07"},
        PictureCase{"a_literal_percent_is_no_separator", "%H%%%M", "", "", "", "09:05:07",
                    "21:05:07"},
        PictureCase{"no_picture", "", "", "AM", "PM", "9:05:07 AM", "9:05:07 PM"},
        PictureCase{"no_hour_in_the_picture", "%M:%S", "", "", "", "9:05:07 am", "9:05:07 pm"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// Makes the named locale the calling thread's for its lifetime; nl_langinfo reads that one.
class ThreadLocale {
 public:
  // newlocale gives null when the named locale is not generated; the thread's locale is then left
  // alone and Generated reports false.
  explicit ThreadLocale(const char* name) : locale_(::newlocale(LC_ALL_MASK, name, nullptr)) {
    if (locale_ != nullptr) previous_ = ::uselocale(locale_);
  }
  // The previous locale is put back before freeing, since freeing a locale the thread still uses
  // is undefined; a null locale_ means nothing was switched, so nothing is undone.
  ~ThreadLocale() {
    if (locale_ == nullptr) return;
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  // Copying is deleted so two objects never both restore and free the same locale_t.
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

  bool Generated() const { return locale_ != nullptr; }

 private:
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

// One row: the locale name given to newlocale and the text expected at 13:23:29, 09:05:07 and
// midnight; midnight shows as 12 on a 12-hour clock and as 00 on a 24-hour one.
struct LocaleCase {
  const char* locale;
  const char* at_13_23_29;
  const char* at_09_05_07;
  const char* at_00_00_00;
};

class LocaleTable : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTable, WritesTheTimeInTheCommonShape) {
  const LocaleCase& row = GetParam();
  // Created before LocaleTimeStyle is called, so the style is read under the row's locale; the
  // earlier locale returns when the body ends.
  const ThreadLocale locale(row.locale);
  // Asserting stops the row instead of comparing times formatted under whatever locale was in
  // force before.
  ASSERT_TRUE(locale.Generated()) << row.locale << " is not generated: run scripts/setup";
  const TimeStyle style = LocaleTimeStyle();
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(13, 23, 29)), row.at_13_23_29);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(9, 5, 7)), row.at_09_05_07);
  EXPECT_EQ(FormatTimeOfDay(style, TimeOfDay(0, 0, 0)), row.at_00_00_00);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleTable,
    ::testing::Values(LocaleCase{"C", "13:23:29", "09:05:07", "00:00:00"},
                      LocaleCase{"en_US.UTF-8", "01:23:29 PM", "09:05:07 AM", "12:00:00 AM"},
                      LocaleCase{"ja_JP.UTF-8", "13:23:29", "09:05:07", "00:00:00"},
                      LocaleCase{"de_DE.UTF-8", "13:23:29", "09:05:07", "00:00:00"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) {
      // Test names take only letters, digits and underscores, so "en_US.UTF-8" becomes
      // "en_US_UTF_8".
      std::string name = info.param.locale;
      for (char& character : name) {
        if (character == '.' || character == '-') character = '_';
      }
      return name;
    });

}  // namespace
}  // namespace tamarind
