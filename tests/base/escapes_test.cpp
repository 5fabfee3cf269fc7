/*
 * Tests the notation that writes a byte as '<', two lower-case hex digits and '>'. One row type
 * serves four tables: decoding, plain encoding, encoding that keeps well-formed UTF-8, and
 * escaping for a terminal. Each table names its tests by the row's name. A round-trip check over
 * every byte value ties encoding and decoding together.
 */
#include "base/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind {
namespace {

// `text` is the notation side and `bytes` the raw side; each suite picks which of the two is the
// input.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string bytes;
};

class Decode : public ::testing::TestWithParam<EscapeCase> {};

// Only a complete '<', two lower-case hex digits and '>' decodes; anything else is copied. In
// "<<41>" the first '<' is not followed by such a group, so it stays, and "<41>" becomes 'A'.
TEST_P(Decode, TurnsCompleteLowerCaseEscapesIntoBytes) {
  EXPECT_EQ(DecodeEscapes(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(EscapeCase{"cr_lf", "AT<0d><0a>", "AT\r\n"},
                      EscapeCase{"upper_case_hex_is_no_escape", "<0D>", "<0D>"},
                      EscapeCase{"lt_before_an_escape", "<<41>", "<A"},
                      EscapeCase{"three_characters", "<41", "<41"},
                      EscapeCase{"two_characters", "<4", "<4"},
                      EscapeCase{"one_digit", "<d>", "<d>"},
                      EscapeCase{"nul", "<00>", std::string(1, '\0')},
                      EscapeCase{"high_byte", "<ff>x",
                                 "\xff"
                                 "x"},
                      EscapeCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

class Encode : public ::testing::TestWithParam<EscapeCase> {};

// The rows show printable ASCII, '<' and DEL copied as they are, while CR, LF, NUL and each byte
// from 0x80 up are written as escapes.
TEST_P(Encode, EscapesControlAndHighBytesOnly) {
  EXPECT_EQ(EncodeEscapes(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Encode,
    ::testing::Values(EscapeCase{"ok_cr_lf", "OK<0d><0a>", "OK\r\n"},
                      EscapeCase{"high_byte", "<b1>", "\xb1"},
                      EscapeCase{"del_is_copied", "\x7f", "\x7f"},
                      EscapeCase{"punctuation_is_copied", "<,>", "<,>"},
                      EscapeCase{"nul_and_ff", "<00><ff>", std::string("\0\xff", 2)},
                      EscapeCase{"shift_jis_character", "<82><a0>", "\x82\xa0"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Encoding copies '<' as it is, so an input holding "<41>" would decode to "A". Only a text
// without '<' is sure to come back unchanged.
TEST(Escapes, DecodingAnEncodedAnswerGivesTheBytesBack) {
  std::string every_byte_but_lt;
  // The other 255 byte values, NUL and the high bytes included.
  for (int b = 0; b < 256; ++b) {
    if (b != '<') every_byte_but_lt += static_cast<char>(b);
  }
  EXPECT_EQ(DecodeEscapes(EncodeEscapes(every_byte_but_lt)), every_byte_but_lt);
}

class EncodeKeepingUtf8 : public ::testing::TestWithParam<EscapeCase> {};

// A well-formed multi-byte sequence stays whole. Each byte of a cut-short, overlong, surrogate,
// out-of-range or U+FFFE sequence is escaped on its own, as are control bytes. A lone lead byte
// such as 0x82 counts as malformed.
TEST_P(EncodeKeepingUtf8, KeepsWellFormedCharactersAndEscapesEveryOtherByte) {
  EXPECT_EQ(EncodeEscapesKeepingUtf8(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeKeepingUtf8,
    ::testing::Values(EscapeCase{"control_bytes_as_the_log_writes_them", "AT<0d><09>", "AT\r\t"},
                      EscapeCase{"two_byte_character", "caf\xc3\xa9", "caf\xc3\xa9"},
                      EscapeCase{"three_byte_characters", "\xe9\x80\x81\xe4\xbf\xa1",
                                 "\xe9\x80\x81\xe4\xbf\xa1"},
                      EscapeCase{"four_byte_character", "\xf0\x9f\x93\x9f", "\xf0\x9f\x93\x9f"},
                      EscapeCase{"shift_jis_character", "<82><a0>", "\x82\xa0"},
                      EscapeCase{"character_cut_short", "<e9><80>", "\xe9\x80"},
                      EscapeCase{"overlong_slash", "<c0><af>", "\xc0\xaf"},
                      EscapeCase{"surrogate", "<ed><a0><80>", "\xed\xa0\x80"},
                      EscapeCase{"past_u10ffff", "<f4><90><80><80>", "\xf4\x90\x80\x80"},
                      EscapeCase{"u_fffe_is_no_xml_character", "<ef><bf><be>", "\xef\xbf\xbe"},
                      EscapeCase{"nul", "a<00>b", std::string("a\0b", 3)}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

class ForTerminal : public ::testing::TestWithParam<EscapeCase> {};

// The rows escape C0 controls, DEL and C1 controls, whether C1 comes as a UTF-8 pair or as a lone
// byte. Readable non-ASCII text passes, a stray invalid byte is escaped, and text that already
// looks like the notation is left as it is.
TEST_P(ForTerminal, ShowsEveryControlAndKeepsReadableText) {
  EXPECT_EQ(EscapeForTerminal(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForTerminal,
    ::testing::Values(
        EscapeCase{"title_and_clear_screen", "<1b>]0;x<07><1b>[2J", "\x1b]0;x\x07\x1b[2J"},
        EscapeCase{"c0_controls", "a<00><09><0d><0a>b", std::string("a\0\t\r\nb", 6)},
        EscapeCase{"del", "x<7f>", "x\x7f"},
        EscapeCase{"c1_csi_in_utf8", "<c2><9b>2J",
                   "\xc2\x9b"
                   "2J"},
        EscapeCase{"c1_osc_as_a_lone_byte", "<9d>0;x",
                   "\x9d"
                   "0;x"},
        EscapeCase{"no_break_space_is_text",
                   "a\xc2\xa0"
                   "b",
                   "a\xc2\xa0"
                   "b"},
        EscapeCase{"japanese_message", "ファイル TxData.txt は開けません.",
                   "ファイル TxData.txt は開けません."},
        EscapeCase{"stray_latin1_byte", "caf<e9>", "caf\xe9"},
        EscapeCase{"plain_ascii_and_the_notation_itself", "COM1 <0d> ~", "COM1 <0d> ~"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind
