/*
 * Checks that ToDcb writes a port's record (rate, parity, data bits, stop bits) into a Win32 DCB
 * on top of the block the port already holds, and that BitsPerCharacter and BaudRateOf read the
 * result back. Every case starts from HandshakingBlock, where each handshake, check and abort flag
 * is raised, so the expectations show what ToDcb lowers or overwrites. Fields no record names,
 * such as EofChar and EvtChar, must come through as they were. Table-driven cases cover framing
 * and speed, and a zero in the record keeps the port's own data bits or rate.
 */
#include "ports/win32/dcb_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind::serial_backend {
namespace {

// A block as a port may hold it from an earlier program: software and hardware flow control,
// DTR and RTS as handshakes, parity checked with bad bytes replaced, NULs stripped, errors
// stopping the port, 9600 baud, seven data bits, even parity, two stop bits, and XON equal to
// XOFF, which a driver refuses.
DCB HandshakingBlock() {
  // Value-initialised, so every field not set below, the reserved ones included, starts at zero.
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = FALSE;
  dcb.fParity = TRUE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = TRUE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fErrorChar = TRUE;
  dcb.fNull = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = TRUE;
  // Both limits are above the 2048 that the first test expects ToDcb to bring them to or under.
  dcb.XonLim = 4096;
  dcb.XoffLim = 4096;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  // Both zero, so XonChar equals XoffChar; the first test expects ToDcb to make them differ.
  dcb.XonChar = 0;
  dcb.XoffChar = 0;
  dcb.ErrorChar = '?';
  // No record field names EofChar or EvtChar; the first test checks that they come out exactly as
  // set here.
  dcb.EofChar = 0x1a;
  dcb.EvtChar = '\n';
  return dcb;
}

// The record asks for 8N1 at 38400 and names no flow control. Every flag HandshakingBlock raised
// must come back lowered, DTR and RTS must be held on instead of handshaking, and fBinary must be
// set.
TEST(DcbTranslation, BytesPassUntouchedWithoutAnyHandshake) {
  const DCB dcb = ToDcb({38400, Parity::None, 8, StopBits::One}, HandshakingBlock());
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutX) << "an XOFF byte in the data would freeze the port";
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fDsrSensitivity);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_FALSE(dcb.fParity);
  EXPECT_FALSE(dcb.fErrorChar);
  EXPECT_FALSE(dcb.fNull) << "NUL bytes are data";
  EXPECT_FALSE(dcb.fAbortOnError);
  EXPECT_NE(dcb.XonChar, dcb.XoffChar);
  // Only upper bounds are checked for the limits, not exact values.
  EXPECT_LE(dcb.XonLim, 2048);
  EXPECT_LE(dcb.XoffLim, 2048);
  EXPECT_EQ(dcb.EofChar, 0x1a) << "settings nobody names are left alone";
  EXPECT_EQ(dcb.EvtChar, '\n');
}

// One row of the frame table: the record given to ToDcb, the ByteSize, Parity and StopBits
// expected in the block, and the bits each character takes on the line.
struct FrameCase {
  const char* name;
  DeviceControl record;
  BYTE byte_size;
  BYTE parity;
  BYTE stop_bits;
  // The expected counts add one start bit, the data bits, one parity bit unless NOPARITY, and the
  // stop bits. For 8E1 that is 1 + 8 + 1 + 1 = 11, and for 8N2 it is 1 + 8 + 2 = 11. The 5n1_5 row
  // expects 8 where the sum is 7.5.
  int bits_per_character;
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, SetsDataBitsParityAndStopBits) {
  const FrameCase& row = GetParam();
  const DCB dcb = ToDcb(row.record, HandshakingBlock());
  EXPECT_EQ(dcb.ByteSize, row.byte_size);
  EXPECT_EQ(dcb.Parity, row.parity);
  EXPECT_EQ(dcb.StopBits, row.stop_bits);
  // The bit count is read back from the finished block, not from the row's record.
  EXPECT_EQ(BitsPerCharacter(dcb), row.bits_per_character);
}

// The last row gives 0 data bits, so ToDcb must keep the 7 that HandshakingBlock holds, while
// parity and stop bits still come from the record: 1 + 7 + 1 = 9 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameTable,
    ::testing::Values(
        FrameCase{
            "probe_8e1", {38400, Parity::Even, 8, StopBits::One}, 8, EVENPARITY, ONESTOPBIT, 11},
        FrameCase{"8n1", {9600, Parity::None, 8, StopBits::One}, 8, NOPARITY, ONESTOPBIT, 10},
        FrameCase{"7o1", {9600, Parity::Odd, 7, StopBits::One}, 7, ODDPARITY, ONESTOPBIT, 10},
        FrameCase{"6m1", {9600, Parity::Mark, 6, StopBits::One}, 6, MARKPARITY, ONESTOPBIT, 9},
        FrameCase{"5s1", {9600, Parity::Space, 5, StopBits::One}, 5, SPACEPARITY, ONESTOPBIT, 8},
        FrameCase{
            "5n1_5", {9600, Parity::None, 5, StopBits::OneAndHalf}, 5, NOPARITY, ONE5STOPBITS, 8},
        FrameCase{"8n2", {9600, Parity::None, 8, StopBits::Two}, 8, NOPARITY, TWOSTOPBITS, 11},
        FrameCase{"data_bits_not_named_yet_keep_the_ports",
                  {9600, Parity::None, 0, StopBits::One},
                  7,
                  NOPARITY,
                  ONESTOPBIT,
                  9}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// One speed row: the rate named in the record, and the rate expected in the block.
struct SpeedCase {
  const char* name;
  std::uint32_t record_rate;
  std::uint32_t line_rate;
};

class SpeedTable : public ::testing::TestWithParam<SpeedCase> {};

// BaudRate is checked both directly and through BaudRateOf, so rates such as 250000 and 31250 must
// pass through unchanged, as the common ones do.
TEST_P(SpeedTable, TakesAnyRateTheRecordNames) {
  const SpeedCase& row = GetParam();
  const DCB dcb = ToDcb({row.record_rate, Parity::None, 8, StopBits::One}, HandshakingBlock());
  EXPECT_EQ(dcb.BaudRate, row.line_rate);
  EXPECT_EQ(BaudRateOf(dcb), row.line_rate);
}

// A record rate of 0 keeps the 9600 that HandshakingBlock holds.
INSTANTIATE_TEST_SUITE_P(Table, SpeedTable,
                         ::testing::Values(SpeedCase{"standard_38400", 38400, 38400},
                                           SpeedCase{"standard_115200", 115200, 115200},
                                           SpeedCase{"other_rate_250000", 250000, 250000},
                                           SpeedCase{"other_rate_31250", 31250, 31250},
                                           SpeedCase{"rate_not_named_yet_keeps_9600", 0, 9600}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tamarind::serial_backend
