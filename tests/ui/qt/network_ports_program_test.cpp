// The real program with ports on other machines: simulated devices served by a private ser2net
// on 127.0.0.1, one through port control and one as plain TCP, and two network ports that cannot
// be had. It runs one job (--exit-after-job) whose bytes arrive exactly, and says at start-up why
// each port it could not have is unavailable.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devsim/device_simulator.h"
#include "testing/other_process.h"
#include "testing/program_process.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::ProgramProcess;
using testing::ReadFile;
using testing::Ser2net;
using testing::WriteFile;

// The receive log's records without their times, in order.
std::vector<std::string> RecordsWithoutTimes(const std::string& log) {
  // Splits each log line at its first comma and keeps what follows, so "T,COM1,ATZ<0d>,…" becomes
  // "COM1,ATZ<0d>,…".
  std::vector<std::string> records;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // getline drops only the LF; the CR of a CR LF line ending is removed here.
    if (line.ends_with('\r')) line.pop_back();
    const std::size_t comma = line.find(',');
    // A line with no comma, such as an empty one, gives no record.
    if (comma != std::string::npos) records.push_back(line.substr(comma + 1));
  }
  return records;
}

TEST(NetworkPortsProgram, RunsAJobThroughSer2netAndSaysWhyTheOtherPortsAreUnavailable) {
  testing::ScratchDir scratch;
  std::ostringstream transcript;
  devsim::SimulatedPortOptions modem;
  modem.number = 1;
  devsim::SimulatedPortOptions echo;
  echo.number = 2;
  echo.kind = devsim::BehaviourKind::Echo;
  devsim::DeviceSimulator simulator({modem, echo}, SystemClock(), transcript);
  // Serves the simulated devices every 50 ms in a process of its own for the whole test.
  const testing::BackgroundProcess devices([&simulator] {
    for (;;) simulator.ServiceOnce(milliseconds(50));
  });
  const std::map<int, std::string> paths = simulator.DevicePaths();
  // Accepters 0, 1 and 2 become COM1, COM2 and COM3: the modem with port control, the echo device
  // as raw TCP, and a path under the scratch folder that nothing creates, so the server cannot
  // open it.
  const Ser2net server({{Ser2net::Accepter::PortControl, paths.at(1)},
                        {Ser2net::Accepter::RawTcp, paths.at(2)},
                        {Ser2net::Accepter::PortControl, (scratch.path() / "gone").string()}},
                       scratch.path());
  // A free loopback port with nothing listening, so connecting to it is refused.
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  testing::WritePortMap(
      {{1, server.Address(0)}, {2, server.Address(1)}, {3, server.Address(2)}, {4, refused}});
  WriteFile("Tamarindinf.txt", testing::SettingsText("300", "0", "115200,N,8"));
  // The COM2 line sends bytes such as NUL, CR, LF and 0xff through raw TCP and expects the echo
  // back unchanged; COM3 and COM4 lines carry no check.
  WriteFile("TxData.txt",
            "COM1,ATZ<0d>\r\n#expect OK<0d><0a>\r\n"
            "COM2,<00><0d><0a><11><13><ff>binary<1b>\r\n"
            "#expect <00><0d><0a><11><13><ff>binary<1b>\r\n"
            "COM1,ATI<0d>\r\n#expect Tamarind devsim modem\r\n"
            "COM3,never sent\r\nCOM4,never sent\r\n");

  ProgramProcess program(TAMARIND_PROGRAM, scratch.path().string(), {"--exit-after-job"});
  const std::optional<int> status = program.WaitForExit(milliseconds(60'000));
  const std::string said = ReadFile("program-output.txt");
  ASSERT_TRUE(status) << "still running; it said: " << said;

  // Status 0 although COM3 and COM4 cannot be had: every check is made on a reachable port and
  // passes.
  EXPECT_EQ(*status, 0) << said;
  // Only three records: the lines for COM3 and COM4 are not logged; the modem's answer starts with
  // the echoed command.
  EXPECT_EQ(
      RecordsWithoutTimes(ReadFile("RxDataLog.txt")),
      (std::vector<std::string>{
          "COM1,ATZ<0d>,ATZ<0d><0d><0a>OK<0d><0a>,1,1",
          "COM2,<00><0d><0a><11><13><ff>binary<1b>,<00><0d><0a><11><13><ff>binary<1b>,"
          "1,1",
          "COM1,ATI<0d>,ATI<0d><0d><0a>Tamarind devsim modem 1.0<0d><0a><0d><0a>OK<0d><0a>,2,1",
      }));
  // Only the start of the message is fixed; the server's own words follow it.
  EXPECT_NE(said.find("tamarind: COM3 (" + server.Address(2) +
                      "): the server closed the connection: Device open failure: "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("tamarind: COM4 (" + refused + "): connection refused\n"), std::string::npos)
      << said;
}

}  // namespace
}  // namespace tamarind
