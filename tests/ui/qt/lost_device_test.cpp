// The real program with --exit-after-job on simulated modems, one of which is unplugged after its
// third line and plugged back in a second later behind the same link: the program says both, the
// lines of the steps between are not sent, and the job exits as failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devsim/device_simulator.h"
#include "engine/verdict_file.h"
#include "ports/port_map.h"
#include "testing/occurrences.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;

TEST(LostDevice, UnpluggedAfterStep3AndBackASecondLaterIsSaidOnceEachWayAndNotSentBetween) {
  testing::ScratchDir scratch;
  // The devices live in a process of their own, which alone holds their pseudo-terminals: an
  // unplugged one is then gone for the program too.
  const std::string scratch_folder = scratch.path().string();
  testing::BackgroundProcess service([&scratch_folder] {
    // Its links' folder in the scratch folder, which goes with the test when the process is ended.
    ::setenv("TMPDIR", scratch_folder.c_str(), 1);
    std::vector<devsim::SimulatedPortOptions> ports(2);
    ports[0].number = 1;
    ports[1].number = 2;
    ports[1].unplug = {3, 1000};
    std::ostringstream transcript;
    devsim::DeviceSimulator simulator(ports, SystemClock(), transcript);
    testing::WriteFile("map.tmp", PortMapText(simulator.DevicePaths()));
    std::filesystem::rename("map.tmp", PortMap::kFileName);
    for (;;) simulator.ServiceOnce(milliseconds(50));
  });
  ASSERT_TRUE(testing::PollUntil([] { return std::filesystem::exists(PortMap::kFileName); },
                                 milliseconds(10'000)));
  constexpr int kLines = 12;
  std::string job;
  for (int line = 1; line <= kLines; ++line) {
    for (const char* port : {"COM1", "COM2"}) {
      job += std::string(port) + ",AT" + std::to_string(line) + "<0d>\r\n#expect OK\r\n";
    }
  }
  testing::WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0"));
  testing::WriteFile("TxData.txt", job);

  testing::ProgramProcess program(TAMARIND_PROGRAM, scratch.path().string(), {"--exit-after-job"});
  ASSERT_EQ(program.WaitForExit(milliseconds(60'000)), 1)
      << testing::ReadFile("program-output.txt");

  const std::string said = testing::ReadFile("program-output.txt");
  // Found gone by the write of its fourth line, or by the read after it when that line went out
  // before the device left.
  const std::regex lost_line(
      "tamarind: COM2 lost at step 4, pass 1: (write|TIOCINQ): Input/output error \\(EIO\\)\n");
  EXPECT_EQ(testing::Occurrences(said, "COM2 lost"), 1u) << said;
  EXPECT_TRUE(std::regex_search(said, lost_line)) << said;
  std::smatch back;
  ASSERT_TRUE(
      std::regex_search(said, back, std::regex("tamarind: COM2 back at step (\\d+), pass 1\n")))
      << said;
  EXPECT_EQ(testing::Occurrences(said, "COM2 back"), 1u) << said;
  const int back_at = std::stoi(back[1]);
  EXPECT_GT(back_at, 5) << "a second away is more than one step of 300 ms";
  EXPECT_LE(back_at, kLines);
  EXPECT_NE(said.find("tamarind: job ended with 1 port lost: COM2 for " +
                      std::to_string(back_at - 4) + " steps\n"),
            std::string::npos)
      << said;

  const std::optional<testing::CsvRows> rows =
      testing::QuotedCsvRows(testing::ReadFile(kVerdictFileName));
  ASSERT_TRUE(rows);
  std::vector<std::string> verdicts;
  std::vector<std::string> expected;
  for (const auto& row : *rows) {
    if (row[0] == "check" && row[3] == "COM2") verdicts.push_back(row[2] + " " + row[7]);
    if (row[0] == "check" && row[3] == "COM1") {
      EXPECT_EQ(row[7], "PASS") << row[2];
    }
  }
  for (int step = 1; step <= kLines; ++step) {
    expected.push_back(std::to_string(step) +
                       (step >= 4 && step < back_at ? " NOT SENT" : " PASS"));
  }
  EXPECT_EQ(verdicts, expected);
  EXPECT_EQ(rows->back(),
            (std::vector<std::string>{
                "job", "", "", "", "", "", "", "FAIL", std::to_string(2 * kLines),
                std::to_string(kLines + 4 + kLines - back_at), std::to_string(back_at - 4)}));
}

}  // namespace
}  // namespace tamarind
