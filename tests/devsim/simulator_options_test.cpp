/*
 * Tests the simulator's command-line parsing through ParseOptions. One table of arguments must
 * parse to the given port options and map file with an empty error, and another must fail with an
 * exact message. Each port argument is COMn, optionally followed by ':' fields for kind, answer
 * delay and unplug setting. Two further tests check that --help and --version are set even beside
 * a port name that is out of range.
 */
#include "devsim/simulator_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarind::devsim {
namespace {

// A row of accepted arguments, with the ports and map file they must give.
struct GoodCase {
  const char* name;
  std::vector<std::string> arguments;
  // Each entry is number, kind, delay in ms, and unplug setting: the line after which the device
  // goes, and the ms until it returns or nullopt.
  std::vector<SimulatedPortOptions> ports;
  std::string map_file;
};

class GoodArguments : public ::testing::TestWithParam<GoodCase> {};

// A successful parse has an empty error and lists the ports in the order named.
TEST_P(GoodArguments, GiveThesePorts) {
  const ParsedOptions parsed = ParseOptions(GetParam().arguments);
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.ports, GetParam().ports);
  EXPECT_EQ(parsed.options.map_file, GetParam().map_file);
}

using enum BehaviourKind;

// The rows show the defaults: kind modem, delay 0, no unplug. unplug=N without +MS means unplugged
// for good, and the unplug field may follow the kind, the delay or the name directly.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodArguments,
    ::testing::Values(GoodCase{"modem_is_the_default", {"COM1"}, {{1, Modem, 0, {}}}, ""},
                      GoodCase{"echo", {"COM30:echo"}, {{30, Echo, 0, {}}}, ""},
                      GoodCase{"delay", {"COM3:modem:250"}, {{3, Modem, 250, {}}}, ""},
                      GoodCase{"longest_delay", {"COM3:echo:60000"}, {{3, Echo, 60000, {}}}, ""},
                      GoodCase{"unplugged_and_back",
                               {"COM2:modem:250:unplug=3+1000"},
                               {{2, Modem, 250, {3, 1000}}},
                               ""},
                      GoodCase{"unplugged_for_good_after_the_kind",
                               {"COM2:echo:unplug=1"},
                               {{2, Echo, 0, {1, std::nullopt}}},
                               ""},
                      GoodCase{"unplugged_right_after_the_name",
                               {"COM2:unplug=2+0"},
                               {{2, Modem, 0, {2, 0}}},
                               ""},
                      GoodCase{"map_file_and_order_kept",
                               {"COM4", "--map", "Tamarindports.txt", "COM2:echo"},
                               {{4, Modem, 0, {}}, {2, Echo, 0, {}}},
                               "Tamarindports.txt"}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// A row of refused arguments and the exact error text.
struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string error;
};

class BadArguments : public ::testing::TestWithParam<BadCase> {};

// Only the error text is compared; the options left after a failure are not checked.
TEST_P(BadArguments, AreRefusedWithTheReason) {
  EXPECT_EQ(ParseOptions(GetParam().arguments).error, GetParam().error);
}

// Each error begins with the offending argument as written. The limits are COM1 … COM30, a delay
// of 0 … 60000 ms, an unplug line of 1 … 1000000 and a return of 0 … 3600000 ms. An unplug field
// placed before the kind is read as the kind.
INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    ::testing::Values(
        BadCase{"no_port", {}, "name at least one port, e.g. COM1"},
        BadCase{"com0", {"COM0"}, "COM0: not a port name COM1 … COM30"},
        BadCase{"com31", {"COM31"}, "COM31: not a port name COM1 … COM30"},
        BadCase{"leading_zero", {"COM01"}, "COM01: not a port name COM1 … COM30"},
        BadCase{"lower_case", {"com1"}, "com1: not a port name COM1 … COM30"},
        BadCase{"device_path", {"/dev/ttyS0"}, "/dev/ttyS0: not a port name COM1 … COM30"},
        BadCase{
            "unknown_kind", {"COM1:fax"}, "COM1:fax: unknown device kind 'fax' (modem or echo)"},
        BadCase{
            "negative_delay", {"COM1:echo:-5"}, "COM1:echo:-5: answer delay must be 0 … 60000 ms"},
        BadCase{"delay_too_long",
                {"COM1:echo:60001"},
                "COM1:echo:60001: answer delay must be 0 … 60000 ms"},
        BadCase{"delay_with_unit",
                {"COM1:echo:5ms"},
                "COM1:echo:5ms: answer delay must be 0 … 60000 ms"},
        BadCase{"too_many_fields", {"COM1:echo:5:x"}, "COM1:echo:5:x: too many ':' fields"},
        BadCase{
            "unplug_before_any_line",
            {"COM1:unplug=0+10"},
            "COM1:unplug=0+10: unplug= needs the line after which the device goes, 1 … 1000000"},
        BadCase{"unplug_back_empty",
                {"COM1:unplug=3+"},
                "COM1:unplug=3+: unplug=LINES+MS: the device comes back after 0 … 3600000 ms"},
        BadCase{"unplug_back_with_unit",
                {"COM1:unplug=3+1s"},
                "COM1:unplug=3+1s: unplug=LINES+MS: the device comes back after 0 … 3600000 ms"},
        BadCase{"unplug_not_last",
                {"COM1:unplug=3:echo"},
                "COM1:unplug=3:echo: unknown device kind 'unplug=3' (modem or echo)"},
        BadCase{"same_port_twice", {"COM2", "COM2:echo"}, "COM2:echo: COM2 is named twice"},
        BadCase{"map_without_file", {"COM1", "--map"}, "--map needs a file name"},
        BadCase{"unknown_option", {"--ports", "4"}, "unknown option --ports"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// COM99 alone would be refused, yet help is still set; the error is not checked here.
TEST(Options, HelpWinsOverEverythingElse) {
  const ParsedOptions parsed = ParseOptions({"COM99", "--help"});
  EXPECT_TRUE(parsed.options.help);
}

// With --version, the out-of-range COM99 produces no error; without --version the flag stays
// false.
TEST(Options, VersionIsAnsweredBeforeThePortsAreRead) {
  const ParsedOptions parsed = ParseOptions({"COM99", "--version"});
  EXPECT_TRUE(parsed.options.version);
  EXPECT_EQ(parsed.error, "");
  EXPECT_FALSE(ParseOptions({"COM1"}).options.version);
}

}  // namespace
}  // namespace tamarind::devsim
