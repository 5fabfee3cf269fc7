#include "ui/window_texts.h"

#include <gtest/gtest.h>

#include "ports/port_map.h"

namespace tamarind {
namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class DisplayTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayTextTable, DecodesUtf8WhereValidElseLatin1) {
  EXPECT_EQ(DisplayText(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayTextTable,
    ::testing::Values(TextCase{"ascii_unchanged", "COM3,ATZ<0d>", "COM3,ATZ<0d>"},
                      TextCase{"utf8_japanese_unchanged", "送信データ", "送信データ"},
                      TextCase{"latin1_byte", "caf\xE9", "café"},
                      TextCase{"high_bytes_each_their_own_character", "\xFF\x80", "ÿ\u0080"},
                      TextCase{"valid_and_invalid_mixed", "\xE9t\xC3\xA9", "été"},
                      TextCase{"overlong_form_is_not_utf8", "\xC0\x80", "À\u0080"},
                      TextCase{"surrogate_is_not_utf8", "\xED\xA0\x80", "í\u00A0\u0080"},
                      TextCase{"sequence_cut_short_at_the_end", "ok\xE3\x81", "okã\u0081"},
                      TextCase{"four_byte_sequence", "\xF0\x9F\x8C\xB1", "\U0001F331"},
                      TextCase{"above_the_last_code_point", "\xF4\x90\x80\x80",
                               "ô\u0090\u0080\u0080"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

class ErrorBoxTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxTextTable, AddsAPeriodAfterACharacterThatSortsAboveIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxTextTable,
    ::testing::Values(TextCase{"japanese_message", "ファイル TxData.txt は開けません",
                               "ファイル TxData.txt は開けません."},
                      TextCase{"letter", "write error", "write error."},
                      TextCase{"period_already", "done.", "done."},
                      TextCase{"character_below_the_period", "really!", "really!"},
                      TextCase{"slash_sorts_above", "a/", "a/."},
                      TextCase{"empty_stays_empty", "", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(PortToolTip, SaysWhereThePortLeadsAndWhyItIsUnavailable) {
  PortSlot slot;
  slot.name = "COM3";
  slot.device = "/dev/ttyUSB0";
  slot.availability = Availability::HeldByOther;
  EXPECT_EQ(PortToolTip(slot), "COM3 → /dev/ttyUSB0: held by another program");
  slot.holder = "ModemManager (pid 812)";
  EXPECT_EQ(PortToolTip(slot), "COM3 → /dev/ttyUSB0: held by ModemManager (pid 812)");
  slot.device.clear();
  slot.availability = Availability::NoDevice;
  EXPECT_EQ(PortToolTip(slot), "COM3: no device in the port map");
}

TEST(HeldPortsText, NamesEachHeldOrUnreachedPortAndWhyAndNothingElse) {
  Model model;
  EXPECT_EQ(HeldPortsText(model), "");
  const auto set = [&model](int number, Availability availability, const char* device,
                            const char* details) {
    PortSlot& slot = model.ports.Slot(number);
    slot.availability = availability;
    slot.device = device;
    slot.holder = details;
  };
  set(2, Availability::HeldByOther, "/dev/ttyUSB0", "minicom (pid 4242)");
  set(5, Availability::HeldByOther, "/dev/ttyACM0", "");
  set(7, Availability::Absent, "/dev/ttyUSB3", "");
  set(8, Availability::Available, "socket://127.0.0.1:7000", "");
  set(9, Availability::Unreachable, "rfc2217://10.0.0.9:7001", "no answer within 2000 ms");
  set(10, Availability::ConnectionRefused, "rfc2217://127.0.0.1:7002", "");
  set(11, Availability::ServerClosed, "socket://127.0.0.1:7003",
      "Device open failure: Value or file not found");
  set(12, Availability::SettingRefused, "rfc2217://127.0.0.1:7004",
      "parity odd (the server set parity mark)");
  EXPECT_EQ(HeldPortsText(model),
            "COM2 → /dev/ttyUSB0: held by minicom (pid 4242)\n"
            "COM5 → /dev/ttyACM0: held by another program\n"
            "COM9 → rfc2217://10.0.0.9:7001: host unreachable: no answer within 2000 ms\n"
            "COM10 → rfc2217://127.0.0.1:7002: connection refused\n"
            "COM11 → socket://127.0.0.1:7003: the server closed the connection: Device open "
            "failure: Value or file not found\n"
            "COM12 → rfc2217://127.0.0.1:7004: setting refused by the server: parity odd (the "
            "server set parity mark)");
}

TEST(ProblemSummary, ListsIgnoredPortMapLinesAndTheLogProblem) {
  Model model;
  EXPECT_EQ(ProblemSummary(model), "");
  model.ports.context.map = PortMap::Parse("COM1=/dev/pts/3\nCOM99=/dev/x\n");
  model.log.problem = "RxDataLog.txt: Is a directory";
  const std::string summary = ProblemSummary(model);
  EXPECT_NE(summary.find("Tamarindports.txt line 2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("COM99=/dev/x"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nRxDataLog.txt: Is a directory"), std::string::npos) << summary;
}

}  // namespace
}  // namespace tamarind
