/*
 * Checks TextToInt against a table of texts, each paired with the 32-bit value it must give.
 */
#include "base/text_to_int.h"

#include <gtest/gtest.h>

namespace tamarind {
namespace {

struct ConversionCase {
  const char* text;
  std::int32_t value;
};

class TextToIntTable : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TextToIntTable, ReadsLikeThePlainConversion) {
  EXPECT_EQ(TextToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// The rows expect leading spaces skipped, trailing text ignored and 0 when no digits follow the
// sign; values past 32 bits wrap, so 4294967297, which is 2^32 + 1, gives 1, and 2147483648 gives
// the lowest int32.
INSTANTIATE_TEST_SUITE_P(Table, TextToIntTable,
                         ::testing::Values(ConversionCase{" 42", 42}, ConversionCase{"-5", -5},
                                           ConversionCase{"+7", 7}, ConversionCase{"500ms", 500},
                                           ConversionCase{"abc", 0}, ConversionCase{"", 0},
                                           ConversionCase{"-", 0}, ConversionCase{"--5", 0},
                                           ConversionCase{"4294967297", 1},
                                           ConversionCase{"2147483648", -2147483647 - 1},
                                           ConversionCase{"1 2", 1}));

}  // namespace
}  // namespace tamarind
