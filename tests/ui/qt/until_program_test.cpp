// The real programs, the window and the runner alike, on thirty simulated modems that answer 5 ms
// after a command: a job whose lines all have "#until" runs its steps as fast as the devices
// answer, byte for byte as without it; the same job without "#until" takes its intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/programs_under_test.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::PollUntil;
using testing::ProgramProcess;
using testing::ProgramsUnderTest;
using testing::ProgramUnderTest;
using testing::ReadFile;
using testing::ScratchDir;
using testing::SettingsText;
using testing::WriteFile;

constexpr int kPorts = 30;
constexpr int kAnswerDelayMs = 5;

// Thirty modems of tamarind-devsim, each answering 5 ms after a command, in a folder of their
// own; the port map is written into the working folder.
class ThirtyModems {
 public:
  explicit ThirtyModems(const std::filesystem::path& working_folder)
      : folder_(working_folder / "devsim") {
    std::filesystem::create_directory(folder_);
    std::vector<std::string> arguments{"--map", (working_folder / "Tamarindports.txt").string()};
    for (int number = 1; number <= kPorts; ++number) {
      arguments.push_back("COM" + std::to_string(number) +
                          ":modem:" + std::to_string(kAnswerDelayMs));
    }
    devsim_.emplace(TAMARIND_DEVSIM, folder_.string(), arguments);
  }
  bool MapWritten() const {
    return PollUntil([] { return ReadFile("Tamarindports.txt") != "<missing>"; },
                     milliseconds(10'000));
  }

 private:
  std::filesystem::path folder_;
  std::optional<ProgramProcess> devsim_;
};

// `steps` steps, each a line for every port that names its step and port, with "#until" under
// each line when asked.
std::string Job(int steps, bool until) {
  std::string job;
  for (int step = 1; step <= steps; ++step) {
    for (int number = 1; number <= kPorts; ++number) {
      job += "COM" + std::to_string(number) + ",AT+S" + std::to_string(step) + "P" +
             std::to_string(number) + "<0d>\r\n";
      if (until) job += "#until OK<0d><0a>\r\n";
    }
  }
  return job;
}

// Every record the log must hold, in order: the modem echoes the command and says OK.
std::vector<std::string> ExpectedRecords(int steps) {
  std::vector<std::string> records;
  for (int step = 1; step <= steps; ++step) {
    for (int number = 1; number <= kPorts; ++number) {
      const std::string command = "AT+S" + std::to_string(step) + "P" + std::to_string(number);
      records.push_back("COM" + std::to_string(number) + "," + command + "<0d>," + command +
                        "<0d><0d><0a>OK<0d><0a>," + std::to_string(step) + ",1");
    }
  }
  return records;
}

// The log's records without their times.
std::vector<std::string> LoggedRecords() {
  std::vector<std::string> records;
  const std::string log = ReadFile("RxDataLog.txt");
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    // The start-up header and the empty line that ends a job are no records.
    if (std::count(line.begin(), line.end(), ',') < 4) continue;
    records.push_back(line.substr(line.find(',') + 1));
  }
  return records;
}

// When COM1's answer of each step was read, in milliseconds of the UTC day, from the records
// stream.
std::map<int, long long> StepTimes() {
  static const std::regex kCom1(
      R"re("time":"[^T]*T(\d\d):(\d\d):(\d\d)\.(\d{3})Z","port":"COM1",.*"step":(\d+),)re");
  std::map<int, long long> times;
  const std::string stream = ReadFile("records.jsonl");
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t end = stream.find('\n', at);
    if (end == std::string::npos) end = stream.size();
    const std::string line = stream.substr(at, end - at);
    at = end + 1;
    std::smatch match;
    if (!std::regex_search(line, match, kCom1)) continue;
    const long long ms =
        ((std::stoll(match[1]) * 60 + std::stoll(match[2])) * 60 + std::stoll(match[3])) * 1000 +
        std::stoll(match[4]);
    times[std::stoi(match[5])] = ms;
  }
  return times;
}

struct RunResult {
  std::optional<int> status;
  std::map<int, long long> step_times;
};

RunResult RunJob(const ProgramUnderTest& program_under_test, const std::string& job,
                 const std::string& interval) {
  WriteFile("Tamarindinf.txt", SettingsText(interval, "0"));
  WriteFile("TxData.txt", job);
  ProgramProcess program(program_under_test.path, std::filesystem::current_path().string(),
                         {"--exit-after-job", "--records", "records.jsonl"});
  RunResult result;
  result.status = program.WaitForExit(milliseconds(120'000));
  result.step_times = StepTimes();
  return result;
}

class UntilOnThirtyDevices : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(UntilOnThirtyDevices, StepsGoAsFastAsTheDevicesAnswerAndWithoutUntilTakeTheirIntervals) {
  ScratchDir scratch;
  ThirtyModems modems(scratch.path());
  ASSERT_TRUE(modems.MapWritten());

  // The interval is only the time-out here: long, so that a machine busy with other work does
  // not time an answer out.
  constexpr int kSteps = 100;
  const RunResult fast = RunJob(GetParam(), Job(kSteps, true), "1000");
  EXPECT_EQ(LoggedRecords(), ExpectedRecords(kSteps)) << "byte for byte, in order";
  ASSERT_EQ(fast.status, 0) << ReadFile("program-output.txt");
  ASSERT_EQ(fast.step_times.size(), static_cast<std::size_t>(kSteps));
  // From the first step's read to the last one's: 99 steps, each the devices' 5 ms and the
  // program's own part. On an idle machine that is under 10 ms a step (scripts/bench-until
  // measures it); on a shared one the wake-ups of the devices and the program wait for the
  // processors. What must hold anywhere: no step waits for the interval or the 100 ms grid (a
  // step that did would take over 1000 ms), and the whole takes a fraction of the intervals.
  const long long fast_ms = fast.step_times.rbegin()->second - fast.step_times.begin()->second;
  for (int step = 2; step <= kSteps; ++step) {
    const long long apart = fast.step_times.at(step) - fast.step_times.at(step - 1);
    EXPECT_LT(apart, 1000) << "step " << step << " came after " << apart << " ms";
  }
  EXPECT_LT(fast_ms, (kSteps - 1) * 300 / 3) << "ms for " << kSteps - 1 << " steps";
  EXPECT_GE(fast_ms, (kSteps - 1) * kAnswerDelayMs) << "no step ended before its answers";
  std::cout << "[ figures  ] " << kSteps - 1 << " steps with #until on 30 modems in " << fast_ms
            << " ms (" << fast_ms / (kSteps - 1) << " ms a step)\n";
  EXPECT_EQ(ReadFile("TxData.txt"), "");

  // The same job without "#until", ten steps of it: every step lasts its 300 ms.
  constexpr int kSlowSteps = 10;
  std::filesystem::remove("RxDataLog.txt");
  std::filesystem::remove("records.jsonl");
  const RunResult slow = RunJob(GetParam(), Job(kSlowSteps, false), "200");
  ASSERT_EQ(slow.status, 0) << ReadFile("program-output.txt");
  EXPECT_EQ(LoggedRecords(), ExpectedRecords(kSlowSteps));
  ASSERT_EQ(slow.step_times.size(), static_cast<std::size_t>(kSlowSteps));
  // On the 100 ms grid, 300 ms apart; a tick that runs late makes one gap shorter, never the
  // whole.
  const long long slow_ms = slow.step_times.rbegin()->second - slow.step_times.begin()->second;
  EXPECT_GE(slow_ms, (kSlowSteps - 1) * 300 - 50) << "ms for " << kSlowSteps - 1 << " steps";
}

INSTANTIATE_TEST_SUITE_P(Programs, UntilOnThirtyDevices, ::testing::ValuesIn(ProgramsUnderTest()),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tamarind
