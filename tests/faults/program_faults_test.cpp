// The real programs under faults, the window program and the runner alike: killed in the middle of
// a job, every line it logged is whole, the job file is untouched and the next start runs the job
// again; with a receive log it cannot write, jobs still run and it says so once in each job that
// meets it; started on a settings file of garbage, it runs and its close mends the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/line_list.h"
#include "testing/occurrences.h"
#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/programs_under_test.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"
#include "tests/faults/mended_settings.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::Occurrences;
using testing::PollUntil;
using testing::ProgramsUnderTest;
using testing::ProgramUnderTest;
using testing::ReadFile;
using testing::SettingsText;
using testing::WriteFile;

// Records of the first pass: their last field, the pass, is 1.
std::size_t CountRecords(const std::string& log) {
  return Occurrences(log, ",1\r\n");
}

// True when every CR is followed by LF, every LF follows a CR, and the text ends with a line end.
bool EveryLineWhole(const std::string& text) {
  if (!text.ends_with("\r\n")) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

class ProgramFaultTest : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(ProgramFaultTest, KilledMidJobItLeavesWholeLogLinesAndRunsTheJobAgainAtTheNextStart) {
  const testing::ScratchDir dir;
  testing::PtyDevice one;
  testing::PtyDevice two;
  testing::WritePortMap({{1, one.path()}, {2, two.path()}});
  WriteFile("Tamarindinf.txt", SettingsText("200", "0"));
  std::string job;
  for (int line = 1; line <= 10; ++line) {
    job += "COM1,a" + std::to_string(line) + "<0d>\r\nCOM2,b" + std::to_string(line) + "<0d>\r\n";
  }
  WriteFile("TxData.txt", job);

  {
    testing::ProgramProcess program(GetParam().path, dir.path().string());
    ASSERT_TRUE(PollUntil([] { return CountRecords(ReadFile("RxDataLog.txt")) >= 4; },
                          milliseconds(20'000)))
        << "the job did not start; log: " << ReadFile("RxDataLog.txt");
    program.Kill();
  }
  const std::string log = ReadFile("RxDataLog.txt");
  EXPECT_TRUE(EveryLineWhole(log)) << log;
  EXPECT_EQ(ReadFile("TxData.txt"), job) << "a job cut short keeps its file";
  EXPECT_TRUE(one.Drain().starts_with("a1\ra2\r"));
  EXPECT_TRUE(two.Drain().starts_with("b1\rb2\r"));

  testing::ProgramProcess program(GetParam().path, dir.path().string());
  EXPECT_EQ(one.Read(3, milliseconds(20'000)), "a1\r") << "the next start runs the job again";
  EXPECT_EQ(two.Read(3, milliseconds(2'000)), "b1\r");
  EXPECT_TRUE(ReadFile("RxDataLog.txt").starts_with(log)) << "the earlier lines are kept";
  program.Stop();
}

// How many records each step of `log` holds, by "step,pass", for a log whose records all come
// from one job of one run.
std::map<std::string, int> RecordsPerStep(const std::string& log) {
  std::map<std::string, int> steps;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = log.substr(start, end - start);
    const std::size_t pass = line.rfind(',');
    const std::size_t step = pass == std::string::npos ? pass : line.rfind(',', pass - 1);
    if (line.find(",COM") == std::string::npos || step == std::string::npos) continue;
    ++steps[line.substr(step + 1)];
  }
  return steps;
}

TEST_P(ProgramFaultTest, KilledAtAnyMomentOfAStepItLeavesEachStepsRecordsAllOrNone) {
  // Eight ports with lines of 1500 bytes: a step's records are three pages of the log.
  constexpr int kPorts = 8;
  const testing::ScratchDir dir;
  std::map<int, std::string> paths;
  std::vector<std::unique_ptr<testing::PtyDevice>> devices;
  for (int port = 1; port <= kPorts; ++port) {
    devices.push_back(std::make_unique<testing::PtyDevice>());
    paths[port] = devices.back()->path();
  }
  testing::WritePortMap(paths);
  WriteFile("Tamarindinf.txt", SettingsText("200", "0"));
  std::string job;
  for (int line = 1; line <= 40; ++line) {
    for (int port = 1; port <= kPorts; ++port) {
      job += "COM" + std::to_string(port) + "," + std::string(1500, 'a') + "\r\n";
    }
  }
  WriteFile("TxData.txt", job);

  for (const int after_ms : {0, 45, 130, 210}) {
    const std::size_t before = ReadFile("RxDataLog.txt").size();
    {
      testing::ProgramProcess program(GetParam().path, dir.path().string());
      // The devices read what they are sent; the kill comes `after_ms` after the second step's
      // records appeared.
      ASSERT_TRUE(PollUntil(
          [&] {
            for (const auto& device : devices) device->Drain();
            const std::string log = ReadFile("RxDataLog.txt");
            return log.size() > before && RecordsPerStep(log.substr(before)).size() >= 2;
          },
          milliseconds(20'000)))
          << "the job did not run";
      std::this_thread::sleep_for(milliseconds(after_ms));
      program.Kill();
    }
    const std::string log = ReadFile("RxDataLog.txt").substr(before);
    EXPECT_TRUE(EveryLineWhole(log)) << "killed " << after_ms << " ms after a step";
    for (const auto& [step, records] : RecordsPerStep(log)) {
      EXPECT_EQ(records, kPorts) << "step,pass " << step << ", killed " << after_ms << " ms after";
    }
  }
}

TEST_P(ProgramFaultTest, WithALogItCannotWriteJobsStillRunAndItSaysSoOnceInEachJobThatMeetsIt) {
  const testing::ScratchDir dir;
  testing::PtyDevice device;
  testing::WritePortMap({{1, device.path()}});
  WriteFile("Tamarindinf.txt", SettingsText("200", "0"));

  testing::ProgramProcess program(GetParam().path, dir.path().string());
  ASSERT_TRUE(
      PollUntil([] { return std::filesystem::exists("RxDataLog.txt"); }, milliseconds(20'000)))
      << "no start-up header";
  std::filesystem::rename("RxDataLog.txt", "RxDataLog-header.txt");
  // Root may write any file, but not a folder. Jobs 1, 3 and 4 meet the failure, job 2 does not.
  for (const bool log_is_folder : {true, false, true, true}) {
    std::filesystem::remove("RxDataLog.txt");
    if (log_is_folder) std::filesystem::create_directory("RxDataLog.txt");
    WriteFile("TxData.txt", "COM1,a\r\nCOM1,b\r\n");
    ASSERT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, milliseconds(20'000)))
        << "the job did not complete";
  }
  EXPECT_EQ(device.Read(8), "abababab");
  EXPECT_TRUE(program.Stop());
  EXPECT_EQ(Occurrences(ReadFile("program-output.txt"),
                        "Cannot write the receive log RxDataLog.txt: Is a directory"),
            3u)
      << ReadFile("program-output.txt");
}

TEST_P(ProgramFaultTest, StartsOnAGarbageSettingsFileAndItsCloseMendsIt) {
  const testing::ScratchDir dir;
  testing::WritePortMap({});
  std::string garbage;
  for (int i = 1; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 251 + 1);
  WriteFile("Tamarindinf.txt", garbage);
  LineList original;
  original.FillFromFile("Tamarindinf.txt");

  testing::ProgramProcess program(GetParam().path, dir.path().string());
  ASSERT_TRUE(
      PollUntil([] { return ReadFile("RxDataLog.txt").starts_with("\r\n"); }, milliseconds(20'000)))
      << "no start-up header";
  EXPECT_TRUE(program.Stop()) << "closed normally";

  LineList saved;
  saved.FillFromFile("Tamarindinf.txt");
  testing::ExpectMendedPortLines(original, saved);
  if (HasFatalFailure()) return;
  // The fields hold what the garbage put on lines 31 and 32, and are written back there.
  EXPECT_EQ(saved.WholeLine(30), original.Line(30));
  EXPECT_EQ(saved.WholeLine(31), original.Line(31));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFaultTest, ::testing::ValuesIn(ProgramsUnderTest()),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tamarind
