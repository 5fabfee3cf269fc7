/*
 * Tests MakeOpenRequest, which turns a "COMn,baud,parity,data" specification into a device path,
 * taken from the port map, and a definition text. It also tests SettingsProblem, which names the
 * first thing wrong with a port's settings line.
 */
#include <gtest/gtest.h>

#include <string>

#include "ports/port_channel.h"

namespace tamarind {
namespace {

struct RequestCase {
  const char* name;
  std::string specification;
  std::string device;
  std::string definition;
};

// Nothing here opens a device: these only build the path and the definition text.
class OpenRequestTable : public ::testing::TestWithParam<RequestCase> {
 protected:
  // COM1 and COM2 are mapped; COM12 is not, and the table shows it falling back to /dev/ttyS11,
  // the number less one.
  OpenRequestTable() {
    context_.map = PortMap::Parse(
        "COM1=/dev/serial/by-id/usb-first\n"
        "COM2=/dev/ttyUSB1\n");
  }
  PortContext context_;
};

TEST_P(OpenRequestTable, BuildsDevicePathAndDefinitionText) {
  const OpenRequest request = MakeOpenRequest(context_, GetParam().specification);
  EXPECT_EQ(request.device, GetParam().device);
  EXPECT_EQ(request.definition, GetParam().definition);
}

// Stop is always 1 in the definition, even when the specification names stop bits. Missing fields
// stay empty, text from a control byte on is dropped, and a name that is not COMn gets no device
// but still a definition.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenRequestTable,
    ::testing::Values(RequestCase{"probe_settings", "COM1,38400,E,8", "/dev/serial/by-id/usb-first",
                                  "COM1:Baud=38400 Parity=E Data=8 Stop=1"},
                      RequestCase{"only_the_first_data_bit_character_counts", "COM12,9600,N,7,1",
                                  "/dev/ttyS11", "COM12:Baud=9600 Parity=N Data=7 Stop=1"},
                      RequestCase{"missing_data_bits", "COM2,9600,N", "/dev/ttyUSB1",
                                  "COM2:Baud=9600 Parity=N Data= Stop=1"},
                      RequestCase{"name_only", "COM2", "/dev/ttyUSB1",
                                  "COM2:Baud= Parity= Data= Stop=1"},
                      RequestCase{"control_byte_ends_the_text", "COM2,9600\r\n,N,8", "/dev/ttyUSB1",
                                  "COM2:Baud=9600 Parity= Data= Stop=1"},
                      RequestCase{"not_a_port_name_has_no_device", "LPT1,9600,N,8", "",
                                  "LPT1:Baud=9600 Parity=N Data=8 Stop=1"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

struct SettingsCase {
  const char* name;
  std::string settings;
  std::string problem;  // "" when a port opens with them
};

class SettingsProblemTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsProblemTable, SaysWhatIsWrongWithAPortsSettingsLine) {
  EXPECT_EQ(SettingsProblem(GetParam().settings), GetParam().problem);
}

// The first problem found is reported, checked in the order baud, parity, data bits. A control
// byte cuts the line short, so "9600\x01,N,8" keeps only "9600" and reports no parity; of the data
// bits only the first character is read.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsProblemTable,
    ::testing::Values(
        SettingsCase{"good", "9600,N,8", ""},
        SettingsCase{"only_the_first_data_bit_character_counts", "9600,N,7xyz", ""},
        SettingsCase{"unknown_parity", "9600,X,8", "parity \"X\" is not one of N, E, O, M, S"},
        SettingsCase{"no_data_bits", "19200,N", "no data bits"},
        SettingsCase{"nine_data_bits", "9600,E,9", "data bits \"9\" is not one of 5, 6, 7, 8"},
        SettingsCase{"baud_rate_not_a_number", "fast,N,8",
                     "baud rate \"fast\" is not a whole number above 0"},
        SettingsCase{"empty_line", "", "no baud rate"},
        SettingsCase{"control_byte_ends_the_line", "9600\x01,N,8", "no parity"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tamarind
