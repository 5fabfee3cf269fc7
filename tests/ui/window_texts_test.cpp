/*
 * Table-driven tests of the texts the window shows: bytes decoded for display, the period
 * ErrorBoxText adds, a port's tool tip, the summary of ports lost during a job, the list of held
 * ports, and the problem summary. Each table case carries a name that becomes its test name.
 */
#include "ui/window_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/port_map.h"

namespace tamarind {
namespace {

// name is the test-name suffix that the lambda at each instantiation takes.
struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class DisplayTextTable : public ::testing::TestWithParam<TextCase> {};

// Valid UTF-8 stays as it is, and any byte outside a valid sequence shows as the Latin-1 character
// of the same value. Overlong forms, surrogates, sequences cut short and code points above the
// last one count as invalid, so each of their bytes shows on its own, as in "\xE9t\xC3\xA9" giving
// "été".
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

// A period follows a last character that sorts above '.', such as '/', a letter or Japanese. It
// does not follow '!', which sorts below, or '.' itself, and empty text stays empty.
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

// A known holder replaces "another program", and with no device the arrow and the device path are
// dropped.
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

// Losses go on COM2 onward in order. A true first field adds "(not back)", the last field is the
// count of steps missed, and a count of 1 takes "step" in the singular.
TEST(JobLossesText, CountsThePortsLostAndTheStepsEachMissedAndSaysWhichAreNotBack) {
  struct Row {
    const char* name;
    std::vector<PortLossState> lost;  // COM2, COM3, … in order
    const char* text;
  };
  const Row rows[] = {
      {"none lost", {}, ""},
      {"one, back", {{false, "", 4, 1, 1, 5}}, "job ended with 1 port lost: COM2 for 5 steps"},
      {"lost at the last line, so no line missed",
       {{true, "", 9, 1, 1, 0}},
       "job ended with 1 port lost: COM2 for 0 steps (not back)"},
      {"two, one not back",
       {{false, "", 4, 1, 2, 1}, {true, "", 2, 2, 1, 12}},
       "job ended with 2 ports lost: COM2 for 1 step, COM3 for 12 steps (not back)"},
  };
  // Each row starts from fresh slots so that losses from earlier rows do not carry over.
  for (const Row& row : rows) {
    PortSlots ports;
    for (std::size_t i = 0; i < row.lost.size(); ++i) {
      ports.Slot(static_cast<int>(i) + 2).loss = row.lost[i];
    }
    EXPECT_EQ(JobLossesText(ports), row.text) << row.name;
  }
}

// Only HeldByOther slots are listed, one per line with no newline after the last. A slot with no
// holder says "another program", and the absent COM7 is left out.
TEST(HeldPortsText, NamesEachHeldPortAndItsHolderAndNothingElse) {
  Model model;
  EXPECT_EQ(HeldPortsText(model), "");
  model.ports.Slot(2).availability = Availability::HeldByOther;
  model.ports.Slot(2).device = "/dev/ttyUSB0";
  model.ports.Slot(2).holder = "minicom (pid 4242)";
  model.ports.Slot(5).availability = Availability::HeldByOther;
  model.ports.Slot(5).device = "/dev/ttyACM0";
  model.ports.Slot(7).availability = Availability::Absent;
  EXPECT_EQ(HeldPortsText(model),
            "COM2 → /dev/ttyUSB0: held by minicom (pid 4242)\n"
            "COM5 → /dev/ttyACM0: held by another program");
}

// The map's second line, COM99, must be named by its file line and text, and the log problem
// follows on a line of its own.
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
