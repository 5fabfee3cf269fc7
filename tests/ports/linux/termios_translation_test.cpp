/*
 * Tests the translation of a DeviceControl record (rate, parity, data bits, stop bits) into
 * termios2 settings. Each translation starts from a cooked terminal, so a flag found cleared was
 * cleared by the translation. One table covers the frame bits and BitsPerCharacter, one covers
 * standard rates against other rates and BaudRateOf, and one covers SettingNotTaken, which
 * compares the settings asked for with those read back and names the first that differs.
 */
#include <gtest/gtest.h>

#include <string>

#include "ports/linux/termios_translation.h"

namespace tamarind::serial_backend {
namespace {

// A "cooked" terminal, as a tty starts out: canonical input with echo and signals, CR/LF
// translation, output processing, software and hardware flow control, 9600 baud, seven data
// bits, even parity checked and stripped, two stop bits.
termios2 CookedTerminal() {
  // Zero-initialised, so any flag not set below is known to be off.
  termios2 cooked{};
  cooked.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | BRKINT | IGNCR | INLCR;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
  // HUPCL is set so the raw-mode test can show that a flag the translation does not touch survives
  // it.
  cooked.c_cflag = B9600 | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
  cooked.c_ispeed = cooked.c_ospeed = 9600;
  cooked.c_cc[VMIN] = 1;
  // Nonzero here so the raw-mode test can see both reset to 0; with VMIN and VTIME at zero a read
  // returns at once with whatever bytes are waiting.
  cooked.c_cc[VTIME] = 5;
  return cooked;
}

TEST(TermiosTranslation, RawModeWhateverTheTerminalHadBefore) {
  const termios2 raw = ToTermios({38400, Parity::None, 8, StopBits::One}, CookedTerminal());
  EXPECT_EQ(raw.c_iflag, 0u) << "no translation, no flow control, no parity marking/stripping";
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver; raw mode needs both
  // set.
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(raw.c_cflag & HUPCL, HUPCL) << "settings nobody names are left alone";
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

// One row: the record asked for, the expected CSIZE value, parity bits and CSTOPB, and the length
// of one character on the line.
struct FrameCase {
  const char* name;
  DeviceControl record;
  tcflag_t character_size;
  tcflag_t parity_flags;  // of PARENB, PARODD, CMSPAR
  bool two_stop_bits;
  // Start bit plus data, parity and stop bits: for 8E1 that is 1 + 8 + 1 + 1 = 11.
  int bits_per_character;
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, SetsDataBitsParityAndStopBits) {
  const FrameCase& row = GetParam();
  const termios2 settings = ToTermios(row.record, CookedTerminal());
  EXPECT_EQ(settings.c_cflag & CSIZE, row.character_size);
  EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), row.parity_flags);
  EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, row.two_stop_bits);
  EXPECT_EQ(BitsPerCharacter(settings), row.bits_per_character);
}

// Mark and space parity need CMSPAR with PARENB, and PARODD picks mark over space. One and a half
// stop bits become CSTOPB and count as two, so 5N1.5 is 1 + 5 + 2 = 8. Zero data bits keep the
// cooked CS7, so that row is 1 + 7 + 1 = 9.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameTable,
    ::testing::Values(
        FrameCase{"probe_8e1", {38400, Parity::Even, 8, StopBits::One}, CS8, PARENB, false, 11},
        FrameCase{"8n1", {9600, Parity::None, 8, StopBits::One}, CS8, 0, false, 10},
        FrameCase{"7o1", {9600, Parity::Odd, 7, StopBits::One}, CS7, PARENB | PARODD, false, 10},
        FrameCase{"6m1_mark_through_cmspar",
                  {9600, Parity::Mark, 6, StopBits::One},
                  CS6,
                  PARENB | PARODD | CMSPAR,
                  false,
                  9},
        FrameCase{"5s1_space_through_cmspar",
                  {9600, Parity::Space, 5, StopBits::One},
                  CS5,
                  PARENB | CMSPAR,
                  false,
                  8},
        FrameCase{
            "5n1_5_stop_bits", {9600, Parity::None, 5, StopBits::OneAndHalf}, CS5, 0, true, 8},
        FrameCase{"8n2", {9600, Parity::None, 8, StopBits::Two}, CS8, 0, true, 11},
        FrameCase{"data_bits_not_named_yet_keep_the_terminals",
                  {9600, Parity::None, 0, StopBits::One},
                  CS7,
                  0,
                  false,
                  9}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// One row: the rate asked for, the code expected in CBAUD, and the rate BaudRateOf reads back.
struct SpeedCase {
  const char* name;
  std::uint32_t record_rate;
  tcflag_t speed_bits;  // what CBAUD holds
  std::uint32_t line_rate;
};

class SpeedTable : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTable, StandardRatesByConstantOthersByRate) {
  const SpeedCase& row = GetParam();
  const termios2 settings =
      ToTermios({row.record_rate, Parity::None, 8, StopBits::One}, CookedTerminal());
  EXPECT_EQ(settings.c_cflag & CBAUD, row.speed_bits);
  EXPECT_EQ((settings.c_cflag >> IBSHIFT) & CBAUD, 0u) << "input speed follows output speed";
  EXPECT_EQ(BaudRateOf(settings), row.line_rate);
}

// Rates with a B constant go into CBAUD as that constant; 250000 and 31250 have none and get
// BOTHER, which tells the driver to take the rate from the termios2 speed fields. A rate of 0
// keeps the cooked B9600.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeedTable,
    ::testing::Values(SpeedCase{"standard_38400", 38400, B38400, 38400},
                      SpeedCase{"standard_115200", 115200, B115200, 115200},
                      SpeedCase{"standard_300", 300, B300, 300},
                      SpeedCase{"other_rate_250000", 250000, BOTHER, 250000},
                      SpeedCase{"other_rate_31250", 31250, BOTHER, 31250},
                      SpeedCase{"rate_not_named_yet_keeps_9600", 0, B9600, 9600}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

// What a device read back after the settings were set, against what was asked: a UART driver
// keeps its old rate without an error when it cannot do the one asked (an emulated 16550 at
// 230400), a USB adapter its old data bits; a pseudo-terminal keeps only the rate.
struct NotTakenCase {
  // The first field names the row for the test output.
  const char* name;
  DeviceControl asked;
  DeviceControl taken;
  // When true, only the rate is compared, as for a pseudo-terminal that reads back 8N1 whatever
  // frame was asked.
  bool rate_only;
  // The expected message, "" when nothing differs.
  const char* said;
};

class NotTakenTable : public ::testing::TestWithParam<NotTakenCase> {};

// Both sides come from the same cooked terminal, so they differ only where the two records differ.
TEST_P(NotTakenTable, SaysTheFirstSettingTheDeviceDidNotTake) {
  const NotTakenCase& row = GetParam();
  const termios2 asked = ToTermios(row.asked, CookedTerminal());
  const termios2 taken = ToTermios(row.taken, CookedTerminal());
  EXPECT_EQ(SettingNotTaken(asked, taken, row.rate_only), row.said);
}

// Messages read "<asked> (the device keeps <taken>)". With rate_only a rate difference is still
// reported, as 250000 against 9600 shows, while the last row's parity and data-bit differences are
// not.
INSTANTIATE_TEST_SUITE_P(
    Table, NotTakenTable,
    ::testing::Values(NotTakenCase{"all_taken",
                                   {115200, Parity::Mark, 7, StopBits::One},
                                   {115200, Parity::Mark, 7, StopBits::One},
                                   false,
                                   ""},
                      NotTakenCase{"rate_kept_from_before",
                                   {230400, Parity::None, 8, StopBits::One},
                                   {38400, Parity::None, 8, StopBits::One},
                                   false,
                                   "230400 baud (the device keeps 38400)"},
                      NotTakenCase{"rate_without_constant",
                                   {250000, Parity::None, 8, StopBits::One},
                                   {9600, Parity::None, 8, StopBits::One},
                                   true,
                                   "250000 baud (the device keeps 9600)"},
                      NotTakenCase{"data_bits",
                                   {9600, Parity::None, 6, StopBits::One},
                                   {9600, Parity::None, 8, StopBits::One},
                                   false,
                                   "6 data bits (the device keeps 8)"},
                      NotTakenCase{"parity",
                                   {9600, Parity::Space, 8, StopBits::One},
                                   {9600, Parity::Even, 8, StopBits::One},
                                   false,
                                   "space parity (the device keeps even parity)"},
                      NotTakenCase{"stop_bits",
                                   {9600, Parity::None, 8, StopBits::Two},
                                   {9600, Parity::None, 8, StopBits::One},
                                   false,
                                   "2 stop bits (the device keeps 1 stop bit)"},
                      NotTakenCase{"pseudo_terminal_reads_back_8n1",
                                   {9600, Parity::Odd, 7, StopBits::One},
                                   {9600, Parity::None, 8, StopBits::One},
                                   true,
                                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamarind::serial_backend
