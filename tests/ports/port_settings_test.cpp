/*
 * Checks PortSettings::From, which reads text of the form rate,parity,data bits. Understood text
 * gives a DeviceControl with one stop bit and an empty problem. Any other text gives the default
 * DeviceControl and a problem quoting the field at fault. Either way the text is kept exactly as
 * given.
 */
#include "ports/port_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind {
namespace {

struct UnderstoodCase {
  const char* name;
  std::string text;
  DeviceControl settings;
};

class UnderstoodSettings : public ::testing::TestWithParam<UnderstoodCase> {};

TEST_P(UnderstoodSettings, GiveTheSettingsAPortOpensWith) {
  const PortSettings settings = PortSettings::From(GetParam().text);
  EXPECT_EQ(settings.problem(), "");
  EXPECT_TRUE(settings.IsUnderstood());
  // The stop bits are always One, even when a fourth field asks for two.
  EXPECT_EQ(settings.device_control(), GetParam().settings);
  // text() gives back the input unchanged, trailing blanks and line ends included.
  EXPECT_EQ(settings.text(), GetParam().text);
}

// Parity letters match in either case, and a rate need not be a standard value such as 250000.
// Only the first character of the data-bit field is read, blanks may follow a value, and control
// bytes after the data bits are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, UnderstoodSettings,
    ::testing::Values(
        UnderstoodCase{"probe_settings", "38400,E,8", {38400, Parity::Even, 8, StopBits::One}},
        UnderstoodCase{"seven_bits_no_parity", "9600,N,7", {9600, Parity::None, 7, StopBits::One}},
        UnderstoodCase{
            "parity_letter_in_either_case", "1200,m,5", {1200, Parity::Mark, 5, StopBits::One}},
        UnderstoodCase{"space_parity", "115200,S,6", {115200, Parity::Space, 6, StopBits::One}},
        UnderstoodCase{"odd_parity_rate_without_a_constant",
                       "250000,O,8",
                       {250000, Parity::Odd, 8, StopBits::One}},
        UnderstoodCase{"only_the_first_data_bit_character_counts",
                       "9600,N,7xyz",
                       {9600, Parity::None, 7, StopBits::One}},
        UnderstoodCase{"a_stop_bits_field_is_ignored_the_stop_bits_are_one",
                       "9600,E,7,2",
                       {9600, Parity::Even, 7, StopBits::One}},
        UnderstoodCase{
            "blanks_after_a_value", "9600 ,N  ,8 ", {9600, Parity::None, 8, StopBits::One}},
        UnderstoodCase{"control_bytes_after_the_data_bits",
                       "4800,O,8\r\n",
                       {4800, Parity::Odd, 8, StopBits::One}}),
    [](const ::testing::TestParamInfo<UnderstoodCase>& info) {
      return std::string(info.param.name);
    });

struct NotUnderstoodCase {
  const char* name;
  std::string text;
  std::string problem;
};

class SettingsNotUnderstood : public ::testing::TestWithParam<NotUnderstoodCase> {};

TEST_P(SettingsNotUnderstood, SayWhatIsWrongAndGiveNoSettings) {
  const PortSettings settings = PortSettings::From(GetParam().text);
  EXPECT_EQ(settings.problem(), GetParam().problem);
  EXPECT_FALSE(settings.IsUnderstood());
  // A failed parse leaves every setting at its default, never a partial result.
  EXPECT_EQ(settings.device_control(), DeviceControl{});
  EXPECT_EQ(settings.text(), GetParam().text);
}

// The rate must be a whole number from 1 up that fits in 32 bits: 4294967296 is 2^32 and fails.
// The whole rate field is quoted, so a leading blank or trailing words make it fail, and a parity
// of more than one letter fails too. A 0x01 byte, or any byte above 0x7F, ends the line, so the
// text before the first comma is all that is read and the report is "no parity".
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsNotUnderstood,
    ::testing::Values(
        NotUnderstoodCase{"empty_line", "", "no baud rate"},
        NotUnderstoodCase{"baud_rate_not_a_number", "fast,N,8",
                          "baud rate \"fast\" is not a whole number above 0"},
        NotUnderstoodCase{"zero_baud_would_hang_up", "0,N,8",
                          "baud rate \"0\" is not a whole number above 0"},
        NotUnderstoodCase{"baud_beyond_32_bits", "4294967296,N,8",
                          "baud rate \"4294967296\" is not a whole number above 0"},
        NotUnderstoodCase{"baud_with_trailing_letters", "9600x,N,8",
                          "baud rate \"9600x\" is not a whole number above 0"},
        NotUnderstoodCase{"blank_before_the_baud_rate", " 9600,N,8",
                          "baud rate \" 9600\" is not a whole number above 0"},
        NotUnderstoodCase{"a_baud_field_adds_no_setting", "9600 Parity=O,N,8",
                          "baud rate \"9600 Parity=O\" is not a whole number above 0"},
        NotUnderstoodCase{"no_parity", "9600,,8", "no parity"},
        NotUnderstoodCase{"unknown_parity", "9600,X,8", "parity \"X\" is not one of N, E, O, M, S"},
        NotUnderstoodCase{"two_letter_parity", "9600,EV,8",
                          "parity \"EV\" is not one of N, E, O, M, S"},
        NotUnderstoodCase{"no_data_bits", "19200,N", "no data bits"},
        NotUnderstoodCase{"nine_data_bits", "9600,E,9", "data bits \"9\" is not one of 5, 6, 7, 8"},
        NotUnderstoodCase{"four_data_bits", "9600,O,4", "data bits \"4\" is not one of 5, 6, 7, 8"},
        NotUnderstoodCase{"control_byte_ends_the_line", "9600\x01,N,8", "no parity"},
        NotUnderstoodCase{"high_byte_ends_the_line", "9600,\xC9,8", "no parity"}),
    [](const ::testing::TestParamInfo<NotUnderstoodCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tamarind
