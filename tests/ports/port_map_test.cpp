/*
 * Checks how the port map turns text into devices for the ports COM1 to COM30. PortMap::Parse
 * reads text and PortMap::Read reads the map file in the working directory. DevicePath answers one
 * port name, and Problems lists each ignored line with its number, its text and a reason. An
 * unlisted port falls back to the machine's own serial device, while a port that is listed but
 * empty, bad or in an unreadable map leads nowhere. Unreadable maps are read in a child process,
 * so that the read can run as another user, and Describe turns the result into one string to
 * compare.
 */
#include "ports/port_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::ChildOutcome;
using testing::FileWriterProcess;
using testing::RunAs;
using testing::RunInChild;
using testing::ScratchDir;
using testing::WriteFile;

// With no lines, COMn maps to /dev/ttyS(n-1), so COM1 is /dev/ttyS0 and COM30, the last port, is
// /dev/ttyS29.
TEST(PortMap, UnlistedPortsMapToTheirSerialDevice) {
  const PortMap map = PortMap::Parse("");
  EXPECT_EQ(map.DevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(map.DevicePath("COM30"), "/dev/ttyS29");
  EXPECT_TRUE(map.Problems().empty());
}

// Only COM followed by a number from 1 to 30 with no leading zero names a port. COM0, COM31, a
// bare COM, COM01, trailing letters and the empty name all give the empty path.
TEST(PortMap, NamesThatAreNoPortHaveNoDevice) {
  const PortMap map = PortMap::Parse("");
  for (const char* name : {"COM0", "COM31", "COM", "COM01", "LPT1", "COM3x", ""}) {
    EXPECT_EQ(map.DevicePath(name), "") << name;
  }
}

TEST(PortMap, ListedPortsWithCommentsBlanksAndAnyLineEnd) {
  // A line may end in CR LF, LF or a lone CR. Text from # on is dropped, blanks around the name
  // and the path are trimmed, and the name matches in either case.
  const PortMap map = PortMap::Parse(
      "# bench rack\r\n"
      "COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\r\n"
      "  COM2 =  /dev/ttyUSB1   # the modem\n"
      "com3=/dev/ttyACM0\r"
      "COM4=\n"
      "COM5 = \t\n"
      "\n");
  EXPECT_EQ(map.DevicePath("COM1"),
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(map.DevicePath("COM2"), "/dev/ttyUSB1");
  EXPECT_EQ(map.DevicePath("COM3"), "/dev/ttyACM0");
  EXPECT_EQ(map.DevicePath("COM4"), "") << "COMn= alone means no device";
  // Blanks and a tab after = count as nothing, so COM5 is also listed with no device and does not
  // fall back.
  EXPECT_EQ(map.DevicePath("COM5"), "");
  // COM6 is not listed, so it keeps its default: 6 - 1 gives /dev/ttyS5.
  EXPECT_EQ(map.DevicePath("COM6"), "/dev/ttyS5");
  EXPECT_TRUE(map.Problems().empty());
}

TEST(PortMap, BadLinesAreIgnoredAndReportedWithTheirLineNumbers) {
  const PortMap map = PortMap::Parse(
      "COM1=/dev/ttyUSB0\n"
      "/dev/ttyUSB1\n"
      "COM31=/dev/ttyUSB2\n"
      "COM0=/dev/ttyUSB3\n"
      "PORT2=/dev/ttyUSB4\n"
      "COM1=/dev/ttyUSB5\n"
      "COM2=/dev/ttyUSB6\n");
  EXPECT_EQ(map.DevicePath("COM1"), "/dev/ttyUSB0") << "the first line for a port counts";
  EXPECT_EQ(map.DevicePath("COM2"), "/dev/ttyUSB6") << "lines after a bad one still count";

  const auto& problems = map.Problems();
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0].line_number, 2);
  EXPECT_EQ(problems[0].line, "/dev/ttyUSB1");
  EXPECT_EQ(problems[0].reason, "not of the form COMn=path");
  EXPECT_EQ(problems[1].line_number, 3);
  EXPECT_EQ(problems[1].reason, "no such port (ports are COM1 … COM30)");
  EXPECT_EQ(problems[2].line_number, 4);
  EXPECT_EQ(problems[2].reason, "no such port (ports are COM1 … COM30)");
  EXPECT_EQ(problems[3].line_number, 5);
  EXPECT_EQ(problems[3].reason, "not a port name COM1 … COM30");
  EXPECT_EQ(problems[4].line_number, 6);
  EXPECT_EQ(problems[4].reason, "port listed again; the first line counts");
  // A line reported as out of range adds no port, so COM31 stays without a device.
  EXPECT_EQ(map.DevicePath("COM31"), "");
}

TEST(PortMap, PortsOnOtherMachines) {
  // A network path needs both a host and a port after its scheme. A line missing either is
  // reported, and its port gets no device instead of the local default.
  const PortMap map = PortMap::Parse(
      "COM1 = rfc2217://rack2.lab:7002   # the modem behind the device server\n"
      "COM2=socket://192.168.4.20:4001\n"
      "COM3=rfc2217://rack2.lab\n"
      "COM4=socket://:4001\n");
  EXPECT_EQ(map.DevicePath("COM1"), "rfc2217://rack2.lab:7002");
  EXPECT_EQ(map.DevicePath("COM2"), "socket://192.168.4.20:4001");
  EXPECT_EQ(map.DevicePath("COM3"), "") << "never the machine's own /dev/ttyS2";
  EXPECT_EQ(map.DevicePath("COM4"), "");
  ASSERT_EQ(map.Problems().size(), 2u);
  EXPECT_EQ(map.Problems()[0].line_number, 3);
  EXPECT_EQ(map.Problems()[0].reason,
            "not a network address rfc2217://HOST:PORT or socket://HOST:PORT");
  EXPECT_EQ(map.Problems()[1].line_number, 4);
}

TEST(PortMap, ReadsTheFileInTheWorkingDirectory) {
  ScratchDir scratch;
  WriteFile("Tamarindports.txt", "COM7=/dev/ttyUSB9\nnonsense\n");
  const PortMap map = PortMap::Read();
  EXPECT_EQ(map.DevicePath("COM7"), "/dev/ttyUSB9");
  ASSERT_EQ(map.Problems().size(), 1u);
  EXPECT_EQ(map.Problems()[0].line_number, 2);
}

TEST(PortMap, NoFileMeansDefaultsAndNoProblems) {
  ScratchDir scratch;
  // With no map file at all, COM7 falls back to /dev/ttyS6 and nothing is reported, unlike a map
  // that is there but cannot be read.
  const PortMap map = PortMap::Read();
  EXPECT_EQ(map.DevicePath("COM7"), "/dev/ttyS6");
  EXPECT_TRUE(map.Problems().empty());
}

TEST(PortMap, AByteOrderMarkAtTheStartIsSkipped) {
  // A byte order mark before the first line does not spoil it: COM1 is still recognised there, and
  // no problem is reported.
  const PortMap map = PortMap::Parse(
      "\xEF\xBB\xBF"
      "COM1=/dev/ttyUSB0\r\nCOM2=\r\n");
  EXPECT_EQ(map.DevicePath("COM1"), "/dev/ttyUSB0");
  EXPECT_TRUE(map.Problems().empty());
}

// Where every port leads and what the map reports, in one line: "COM1→/dev/x; line 0: why".
std::string Describe(const PortMap& map) {
  std::string described;
  for (int number = 1; number <= 30; ++number) {
    const std::string name = "COM" + std::to_string(number);
    const std::string path = map.DevicePath(name);
    if (!path.empty()) described += name + "→" + path + "; ";
  }
  for (const PortMapProblem& problem : map.Problems()) {
    described += "line " + std::to_string(problem.line_number) + ": " + problem.reason;
  }
  return described;
}

// Three ways the map file can be present yet not readable as a map.
enum class Unreadable { Folder, HeldOpenForWriting, NoReadPermission };

struct UnreadableMapRow {
  const char* name;
  Unreadable how;
  RunAs who;        // root ignores file modes
  const char* why;  // the problem reported
};

// Lets gtest print a row by its name alone when it shows a parameter.
void PrintTo(const UnreadableMapRow& row, std::ostream* out) {
  *out << row.name;
}

class UnreadableMap : public ::testing::TestWithParam<UnreadableMapRow> {
 protected:
  // The scratch directory lives as long as the test, so the map file made in it is still there
  // when the child reads.
  ScratchDir scratch_;
};

// What the map would have said is unknown, and the defaults are the machine's own serial ports
// (the first of them often its console): an unreadable map leads nowhere.
TEST_P(UnreadableMap, LeavesEveryPortWithoutADeviceAndSaysWhy) {
  // If this map were read, COM1 would lead to a device and appear in the description, so its
  // absence shows the file was not read.
  const std::string map = "COM1=/dev/ttyUSB0\n";
  // Only the held-open case fills this. It stays alive until the test ends, so the file is held
  // while the child reads.
  std::optional<FileWriterProcess> writer;
  switch (GetParam().how) {
    case Unreadable::Folder:
      // A directory under the map's file name stands where the file should be.
      std::filesystem::create_directory(PortMap::kFileName);
      break;
    case Unreadable::HeldOpenForWriting:  // by an editor, say
      WriteFile(PortMap::kFileName, map);
      writer.emplace(PortMap::kFileName);
      break;
    case Unreadable::NoReadPermission:
      // Mode 0 in a folder anybody may enter: not even its owner reads it, should that be who
      // runs the test.
      WriteFile(PortMap::kFileName, map);
      // Mode 0 clears every permission bit on the file.
      ASSERT_EQ(::chmod(PortMap::kFileName, 0), 0);
      // The scratch directory is opened to everybody, so the other user can reach the file and is
      // stopped only by its mode.
      ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
      break;
  }
  // The read runs in a child process as the row's user and hands back Describe's string, which
  // arrives as read.said.
  const ChildOutcome read = RunInChild([] { return Describe(PortMap::Read()); }, GetParam().who);
  // The child must end normally before its output is compared.
  EXPECT_TRUE(read.ExitedNormally()) << read.Describe();
  EXPECT_EQ(read.said, std::string("line 0: ") + GetParam().why);
}

// The last argument turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableMap,
    ::testing::Values(UnreadableMapRow{"folder_in_its_place", Unreadable::Folder, RunAs::Self,
                                       "not a regular file"},
                      UnreadableMapRow{"held_open_for_writing", Unreadable::HeldOpenForWriting,
                                       RunAs::Self, "held open for writing by another program"},
                      UnreadableMapRow{"no_read_permission", Unreadable::NoReadPermission,
                                       RunAs::Nobody, "Permission denied"}),
    [](const ::testing::TestParamInfo<UnreadableMapRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tamarind
