// The real program and the programs that feed it: the emptied job file means "your job ran", and
// every way that hand-off can fail is said. Each test plays the devices on pseudo-terminals and
// the feeding program as real ones behave (a rename, a writer that keeps the file open).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/occurrences.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/programs_under_test.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::FileWriterProcess;
using testing::Occurrences;
using testing::PollUntil;
using testing::ProgramProcess;
using testing::PtyDevice;
using testing::ReadFile;
using testing::RunAs;
using testing::SettingsText;
using testing::WriteFile;

constexpr milliseconds kJobTimeout(30'000);

std::string Said() {
  return ReadFile("program-output.txt");
}

bool HasSaid(const std::string& text) {
  return Said().find(text) != std::string::npos;
}

// The scratch folder, with the port map and settings, for a program run as `who`: when that is
// nobody, the folder, the settings file and the devices are nobody's, and every file the test
// writes later stays the test's own (root's, when root runs the tests).
class HandOff : public ::testing::TestWithParam<testing::ProgramUnderTest> {
 protected:
  void Prepare(const std::map<int, std::string>& devices, const std::string& settings,
               RunAs who = RunAs::Self) {
    testing::WritePortMap(devices);
    WriteFile("Tamarindinf.txt", settings);
    if (who != RunAs::Nobody) return;
    testing::GiveToNobody(dir_.path().string());
    testing::GiveToNobody("Tamarindinf.txt");
    for (const auto& [number, path] : devices) testing::GiveToNobody(path);
  }

  testing::ScratchDir dir_;
};

TEST_P(HandOff, AJobReplacedByRenameDuringARunRunsAfterItAndTheDeviceGetsBoth) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "0"));
  std::string first;
  std::string first_sent;
  for (int line = 1; line <= 8; ++line) {
    first += "COM1,a" + std::to_string(line) + "<0d>\r\n";
    first_sent += "a" + std::to_string(line) + "\r";
  }
  WriteFile("TxData.txt", first);

  ProgramProcess program(GetParam().path, dir_.path().string());
  ASSERT_EQ(device.Read(3, kJobTimeout), "a1\r") << Said();
  // The feeding program writes its next job the recommended way while the first one runs.
  WriteFile("TxData.txt.tmp", "COM1,b1<0d>\r\nCOM1,b2<0d>\r\n");
  std::filesystem::rename("TxData.txt.tmp", "TxData.txt");

  const std::string expected = first_sent.substr(3) + "b1\rb2\r";
  EXPECT_EQ(device.Read(expected.size(), kJobTimeout), expected) << Said();
  EXPECT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout))
      << "the second job's completion empties the file";
  EXPECT_TRUE(program.Stop());
}

// A job file the program may not write: root's file for a program run as nobody, or, run by an
// ordinary user, a file without write permission.
TEST_P(HandOff, AJobFileThatCannotBeEmptiedIsSentOnceSaidAndEndsTheJobWithStatus2) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "0"), RunAs::Nobody);
  const std::string job = "COM1,x<0d>\r\n#expect-not ERROR\r\n";
  WriteFile("TxData.txt", job);
  ASSERT_EQ(::chmod("TxData.txt", 0444), 0);

  ProgramProcess program(GetParam().path, dir_.path().string(), {"--exit-after-job"},
                         RunAs::Nobody);
  EXPECT_EQ(program.WaitForExit(kJobTimeout), 2) << Said();
  EXPECT_EQ(device.Drain(), "x\r");
  EXPECT_EQ(ReadFile("TxData.txt"), job);
  EXPECT_EQ(Occurrences(Said(), "TxData.txt could not be emptied (Permission denied)"), 1u)
      << Said();
  EXPECT_NE(ReadFile("RxVerdict.txt").find("\"job\",\"\",\"\",\"\",\"\",\"\",\"\",\"PASS\""),
            std::string::npos)
      << "the verdicts are written all the same";
}

// The job's writer opens the file again while the job runs and still holds it when the job
// ends: the file cannot be emptied under it, so whoever waits for the empty file would wait on.
// With --exit-after-job that is said, and the program ends with status 2.
TEST_P(HandOff, AJobFileItsWriterStillHoldsAtTheJobsEndIsSaidAndEndsTheJobWithStatus2) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "0"));
  std::string job;
  for (int line = 1; line <= 6; ++line) job += "COM1,x" + std::to_string(line) + "<0d>\r\n";
  WriteFile("TxData.txt", job);

  ProgramProcess program(GetParam().path, dir_.path().string(), {"--exit-after-job"});
  ASSERT_EQ(device.Read(3, kJobTimeout), "x1\r") << Said();
  FileWriterProcess writer("TxData.txt");
  const std::optional<int> status = program.WaitForExit(kJobTimeout);
  ASSERT_TRUE(status) << Said();
  EXPECT_EQ(*status, 2) << Said();
  EXPECT_EQ(ReadFile("TxData.txt"), job);
  EXPECT_EQ(Occurrences(Said(), "TxData.txt is not emptied yet: its writer still holds it open"),
            1u)
      << Said();
}

TEST_P(HandOff, ASettingsFileHeldAtStartUpIsReadOnceFreeAndThenTheJobRuns) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "0"));
  WriteFile("TxData.txt", "COM1,x<0d>\r\n");
  std::optional<FileWriterProcess> editor;
  editor.emplace("Tamarindinf.txt");

  ProgramProcess program(GetParam().path, dir_.path().string());
  ASSERT_TRUE(PollUntil([] { return HasSaid("Tamarindinf.txt"); }, kJobTimeout)) << Said();
  std::this_thread::sleep_for(milliseconds(1500));
  editor.reset();

  EXPECT_EQ(device.Read(2, kJobTimeout), "x\r") << Said();
  EXPECT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout));
  EXPECT_TRUE(HasSaid("Tamarindinf.txt could not be read")) << Said();
  EXPECT_TRUE(program.Stop());
}

// Another user's job file, written in place a line a second by a writer that keeps it open: the
// program, run as nobody, cannot tell that the writer holds it (root's file) and must wait until
// it stops changing. Run by an ordinary user, the file is the program's user's, and the writer is
// seen.
TEST_P(HandOff, AnotherUsersJobFileWrittenSlowlyInPlaceIsNotRunHalfWritten) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "0"), RunAs::Nobody);
  WriteFile("TxData.txt", "");
  ASSERT_EQ(::chmod("TxData.txt", 0666), 0);

  ProgramProcess program(GetParam().path, dir_.path().string(), {}, RunAs::Nobody);
  std::string sent;
  {
    FileWriterProcess writer("TxData.txt");
    for (int line = 1; line <= 8; ++line) {
      writer.Write("COM1,w" + std::to_string(line) + "<0d>\r\n");
      sent += "w" + std::to_string(line) + "\r";
      std::this_thread::sleep_for(milliseconds(1000));
    }
  }
  EXPECT_EQ(device.Read(sent.size(), kJobTimeout), sent) << Said();
  EXPECT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout)) << Said();
  EXPECT_EQ(device.Drain(), "") << "sent once";
  EXPECT_TRUE(program.Stop());
}

TEST_P(HandOff, SigtermWithASettingsFileThatCannotBeSavedEndsTheProgramWithinASecondAndSaysWhy) {
  Prepare({}, SettingsText("200", "0"));
  ProgramProcess program(GetParam().path, dir_.path().string());
  ASSERT_TRUE(PollUntil([] { return ReadFile("RxDataLog.txt").starts_with("\r\n"); }, kJobTimeout))
      << "no start-up header";
  FileWriterProcess editor("Tamarindinf.txt");

  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitForExit(milliseconds(1000));
  ASSERT_TRUE(status) << "still running a second after SIGTERM; it said: " << Said();
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(HasSaid("ファイル Tamarindinf.txt は開けません")) << Said();
  EXPECT_TRUE(HasSaid("ending without saving the settings")) << Said();
}

TEST_P(HandOff, SettingsLinesNotUnderstoodMakeTheirPortsUnavailableWithTheirReasons) {
  PtyDevice bad_parity;
  PtyDevice no_data_bits;
  PtyDevice good;
  std::string settings = "9600,X,8\r\n19200,N\r\n9600,N,8\r\n";
  for (int port = 4; port <= 30; ++port) settings += "38400,E,8\r\n";
  settings += "200\r\n" + std::string("0\0x\r\n", 5);  // a NUL on line 32
  Prepare({{1, bad_parity.path()}, {2, no_data_bits.path()}, {3, good.path()}}, settings);
  WriteFile("TxData.txt", "COM1,one<0d>\r\nCOM2,two<0d>\r\nCOM3,three<0d>\r\n");

  ProgramProcess program(GetParam().path, dir_.path().string());
  EXPECT_EQ(good.Read(6, kJobTimeout), "three\r") << Said();
  ASSERT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout));
  EXPECT_EQ(bad_parity.Drain(), "");
  EXPECT_EQ(no_data_bits.Drain(), "");
  const std::string said = Said();
  EXPECT_NE(said.find("COM1 (" + bad_parity.path() +
                      "): Tamarindinf.txt line 1 \"9600,X,8\": parity \"X\" is not one of N, E, "
                      "O, M, S"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("COM2 (" + no_data_bits.path() +
                      "): Tamarindinf.txt line 2 \"19200,N\": no data bits"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Tamarindinf.txt line 32 holds a NUL byte"), std::string::npos) << said;
  EXPECT_TRUE(program.Stop());
}

TEST_P(HandOff, ALineLongerThanALineIsReadIsSaidOnceWithItsNumberAndSentCut) {
  PtyDevice device;
  Prepare({{1, device.path()}}, SettingsText("200", "1"));
  const std::string long_line = "COM1," + std::string(4995, 'x');  // 5000 bytes
  WriteFile("TxData.txt", "COM1,a<0d>\r\n" + long_line + "\r\n");

  ProgramProcess program(GetParam().path, dir_.path().string());
  const std::string pass = "a\r" + std::string(4096 - 5, 'x');
  EXPECT_EQ(device.Read(2 * pass.size(), kJobTimeout), pass + pass) << "two passes, cut";
  ASSERT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout));
  EXPECT_EQ(
      Occurrences(Said(), "TxData.txt line 2 is 5000 bytes long: only its first 4096 are sent"), 1u)
      << Said();
  EXPECT_TRUE(program.Stop());
}

INSTANTIATE_TEST_SUITE_P(Programs, HandOff, ::testing::ValuesIn(testing::ProgramsUnderTest()),
                         [](const ::testing::TestParamInfo<testing::ProgramUnderTest>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tamarind
