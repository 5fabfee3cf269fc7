/*
 * Checks UtcTimeText, which turns milliseconds since the Unix epoch into ISO 8601 text with three
 * fraction digits and a Z, against a table of edge cases.
 */
#include "base/utc_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamarind {
namespace {

struct UtcCase {
  const char* name;
  std::int64_t milliseconds;
  const char* text;
};

class UtcTime : public ::testing::TestWithParam<UtcCase> {};

TEST_P(UtcTime, IsIso8601WithMillisecondsAndZ) {
  EXPECT_EQ(UtcTimeText(GetParam().milliseconds), GetParam().text);
}

// Negative counts go to earlier time, so -1 gives the last millisecond of 1969, not the epoch;
// 2100 has no leap day, so its March 1st follows February 28th, and counts before year 0 or after
// 9999 are clamped to the first or last representable millisecond.
INSTANTIATE_TEST_SUITE_P(
    Table, UtcTime,
    ::testing::Values(
        UtcCase{"epoch", 0, "1970-01-01T00:00:00.000Z"},
        UtcCase{"millisecond_before_the_epoch", -1, "1969-12-31T23:59:59.999Z"},
        UtcCase{"a_record_of_this_year", 1'796'992'496'123, "2026-12-11T12:34:56.123Z"},
        UtcCase{"leap_day", 951'782'400'000, "2000-02-29T00:00:00.000Z"},
        UtcCase{"day_after_a_century_without_leap_day", 4'107'542'400'000,
                "2100-03-01T00:00:00.000Z"},
        UtcCase{"last_millisecond_of_a_year", 1'798'761'599'999, "2026-12-31T23:59:59.999Z"},
        UtcCase{"past_32_bit_seconds", 2'147'483'648'000, "2038-01-19T03:14:08.000Z"},
        UtcCase{"first_representable", -62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
        UtcCase{"before_year_0_is_clamped", -62'167'219'200'001, "0000-01-01T00:00:00.000Z"},
        UtcCase{"after_year_9999_is_clamped", 253'402'300'800'000, "9999-12-31T23:59:59.999Z"}),
    [](const ::testing::TestParamInfo<UtcCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind
