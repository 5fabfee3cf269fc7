/*
 * Checks EncodeBase64 against a table of byte strings and the text each must become, with one test
 * per row named by the row's name.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind {
namespace {

struct Base64Case {
  const char* name;
  // A std::string, so a row can hold NUL bytes when it is built with an explicit length.
  std::string bytes;
  std::string text;
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, EncodesAsTheStandardAlphabetWithPadding) {
  // Each 3 bytes become 4 characters; one leftover byte becomes 2 characters and "==", two
  // leftover bytes become 3 characters and "=", as "f" gives "Zg==" and "fo" gives "Zm8=".
  EXPECT_EQ(EncodeBase64(GetParam().bytes), GetParam().text);
}

// The first seven are the test vectors of RFC 4648, section 10.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64,
    ::testing::Values(Base64Case{"empty", "", ""}, Base64Case{"one_byte", "f", "Zg=="},
                      Base64Case{"two_bytes", "fo", "Zm8="},
                      Base64Case{"three_bytes", "foo", "Zm9v"},
                      Base64Case{"four_bytes", "foob", "Zm9vYg=="},
                      Base64Case{"five_bytes", "fooba", "Zm9vYmE="},
                      Base64Case{"six_bytes", "foobar", "Zm9vYmFy"},
                      Base64Case{"answer_with_cr_lf", "OK\r\n", "T0sNCg=="},
                      Base64Case{"nul_and_high_bytes", std::string("\0\xff\xfe", 3), "AP/+"},
                      Base64Case{"last_two_letters_of_the_alphabet", "\xfb\xff", "+/8="}),
    [](const ::testing::TestParamInfo<Base64Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind
