/*
 * Checks CutToken against a table of texts, each cut once at ',' into a token and the text left
 * after it. A tab, NUL, CR or high byte inside the first token ends the token there and empties
 * the whole text, while such a byte after the separator stays for a later cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "ports/port_settings.h"

namespace tamarind {
namespace {

// One row: the text given, then the token and the remaining text expected after one cut.
struct CutCase {
  const char* name;
  std::string text_before;
  std::string token;
  std::string text_after;
};

class CutTokenTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTokenTable, CutsTheFirstTokenOffInPlace) {
  // Starting from "stale" shows that the token is replaced, even when the expected token is empty.
  std::string token = "stale";
  std::string text = GetParam().text_before;
  CutToken(token, text, ',');
  EXPECT_EQ(token, GetParam().token);
  EXPECT_EQ(text, GetParam().text_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutTokenTable,
    ::testing::Values(CutCase{"last_token_empties_the_text", "ab", "ab", ""},
                      CutCase{"empty_text", "", "", ""},
                      CutCase{"leading_separator", ",x", "", "x"},
                      CutCase{"tab_ends_the_whole_text", "a\tb,c", "a", ""},
                      CutCase{"first_of_several", "COM1,38400,E,8", "COM1", "38400,E,8"},
                      CutCase{"nul_ends_the_whole_text", std::string("a\0,b", 4), "a", ""},
                      CutCase{"high_byte_ends_the_whole_text", "ab\xb1,c", "ab", ""},
                      CutCase{"control_byte_after_a_separator_stays_for_later", "a,b\x01,c", "a",
                              "b\x01,c"},
                      CutCase{"control_byte_first", "\r,x", "", ""},
                      CutCase{"blanks_are_kept", " a ,b", " a ", "b"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind
