// The simulator as the program meets it: through the port channel, on real pseudo-terminals,
// with a port map made from the simulator's own map lines.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/escapes.h"
#include "devsim/device_simulator.h"
#include "ports/port_channel.h"
#include "testing/fake_clock.h"
#include "testing/scratch_dir.h"

namespace tamarind::devsim {
namespace {

using namespace std::chrono_literals;
using enum BehaviourKind;

// COM3's answer delay in milliseconds. The delayed-port test sets the fake clock to 1000 +
// kDelayMs - 1 and expects no answer, then sets it to 1000 + kDelayMs and expects the whole
// answer.
constexpr std::uint32_t kDelayMs = 250;
// How long COM4 stays unplugged after its second line. The unplug test advances the fake clock by
// kAwayMs - 1 and expects the port absent, then advances it 1 more and expects the port back.
constexpr std::uint32_t kAwayMs = 1000;

// COM1 a modem, COM2 a byte echo, COM3 a modem that answers kDelayMs late, COM4 a modem that is
// unplugged after its second line and plugged back in kAwayMs later.
class SimulatorAtPort : public ::testing::Test {
 protected:
  // The port map is parsed from the text that the simulator's own device paths give, so COM names
  // opened through the port channel lead to the simulator's devices. The body runs after every
  // member is built, so simulator_ already exists here.
  SimulatorAtPort() { context_.map = PortMap::Parse(PortMapText(simulator_.DevicePaths())); }
  ~SimulatorAtPort() override {
    // Closes each handle still recorded in open_. Tests that close or release a port themselves
    // take it out of open_ first, so it is not closed twice.
    for (PortHandle& port : open_) ClosePort(port);
  }

  // Opens through the port channel and records the handle for closing at teardown, unless OpenPort
  // gave no port.
  PortHandle Open(const std::string& specification) {
    const PortHandle port = OpenPort(context_, specification).handle;
    if (!port.IsNoPort()) open_.push_back(port);
    return port;
  }

  // Runs the simulator and reads the port until `size` bytes came or `patience` passed, then
  // once more, so that bytes beyond `size` show too.
  std::string ReadAnswer(PortHandle port, std::size_t size,
                         std::chrono::milliseconds patience = 2000ms) {
    std::string answer;
    std::string chunk;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Each round lets the simulator work for up to 10 ms, then drains what the port holds. The
    // loop ends on enough bytes or at a real-time deadline, not one on the fake clock.
    while (answer.size() < size && std::chrono::steady_clock::now() < deadline) {
      simulator_.ServiceOnce(10ms);
      ReadPort(port, chunk);
      answer += chunk;
    }
    // One more round after the target size, so an answer longer than expected shows in the result
    // and fails the comparison.
    simulator_.ServiceOnce(10ms);
    ReadPort(port, chunk);
    return answer + chunk;
  }

  // Sends a payload written in the job files' escape notation and returns the answer in the
  // notation of the receive log.
  std::string Converse(PortHandle port, const std::string& sent, std::size_t expected_size) {
    // For example, "AT<0d>" is written as the three bytes A, T and carriage return. The answer is
    // encoded the same way, so tests compare readable strings.
    WritePort(port, DecodeEscapes(sent));
    return EncodeEscapes(ReadAnswer(port, expected_size));
  }

  // Declared before the simulator, so it is built before it and destroyed after it.
  testing::ScratchDir scratch_;
  // The simulator takes its time from this clock. Tests move it by setting now or calling Advance,
  // so delays and unplug periods pass without waiting.
  testing::FakeClock clock_;
  // Collects the simulator's transcript lines, such as "COM1 <- AT<0d>", which tests compare in
  // full.
  std::ostringstream transcript_;
  // Each entry is port number, kind, answer delay in ms and unplug setting. For COM4, {2, kAwayMs}
  // means unplugged after its second line and back kAwayMs later.
  DeviceSimulator simulator_{
      {{1, Modem, 0, {}}, {2, Echo, 0, {}}, {3, Modem, kDelayMs, {}}, {4, Modem, 0, {2, kAwayMs}}},
      clock_,
      transcript_};
  // Gets its map in the constructor body, and every Open goes through it.
  PortContext context_;
  // Handles still to be closed by the destructor.
  std::vector<PortHandle> open_;
};

// One write and the answer expected for it.
struct Exchange {
  std::string sent;    // escape notation, as in a job line
  std::string answer;  // escape notation, as in a response record
};

struct BehaviourCase {
  const char* name;
  const char* specification;
  std::vector<Exchange> exchanges;
};

// Combines the fixture with a parameter table, so each row runs against a fresh simulator.
class Behaviours : public SimulatorAtPort, public ::testing::WithParamInterface<BehaviourCase> {};

TEST_P(Behaviours, AnswerThroughThePortChannel) {
  const PortHandle port = Open(GetParam().specification);
  ASSERT_FALSE(port.IsNoPort());
  for (const Exchange& exchange : GetParam().exchanges) {
    // The expected size is counted in raw bytes, so "<0d>" counts as one. This size tells
    // ReadAnswer when to stop waiting.
    const std::size_t size = DecodeEscapes(exchange.answer).size();
    EXPECT_EQ(Converse(port, exchange.sent, size), exchange.answer) << "sent " << exchange.sent;
  }
}

// In modem_echo_off, ATE0 is echoed once and later commands are not. ATX and ATI9, sent together,
// give two answers in one read. The byte-echo rows return bytes exactly as sent, binary ones and
// an AT command included, with no OK.
INSTANTIATE_TEST_SUITE_P(
    Table, Behaviours,
    ::testing::Values(
        BehaviourCase{"modem_ok", "COM1,38400,E,8", {{"AT<0d>", "AT<0d><0d><0a>OK<0d><0a>"}}},
        BehaviourCase{
            "modem_error", "COM1,9600,N,8", {{"HELLO<0d>", "HELLO<0d><0d><0a>ERROR<0d><0a>"}}},
        BehaviourCase{
            "modem_identification",
            "COM1,38400,E,8",
            {{"ATI<0d>", "ATI<0d><0d><0a>Tamarind devsim modem 1.0<0d><0a><0d><0a>OK<0d><0a>"}}},
        BehaviourCase{
            "modem_echo_off",
            "COM1,38400,E,8",
            {{"ATE0<0d>", "ATE0<0d><0d><0a>OK<0d><0a>"},
             {"AT&F<0d>", "<0d><0a>OK<0d><0a>"},
             {"ATX<0d>ATI9<0d>",
              "<0d><0a>OK<0d><0a><0d><0a>Tamarind devsim modem 1.0<0d><0a><0d><0a>OK<0d><0a>"}}},
        BehaviourCase{"byte_echo_binary",
                      "COM2,115200,N,8",
                      {{"<00><01><0d><0a><11><13><ff>x", "<00><01><0d><0a><11><13><ff>x"}}},
        BehaviourCase{"byte_echo_answers_no_modem", "COM2,38400,E,8", {{"AT<0d>", "AT<0d>"}}}),
    [](const ::testing::TestParamInfo<BehaviourCase>& info) {
      // The row's name becomes the test name suffix.
      return std::string(info.param.name);
    });

TEST_F(SimulatorAtPort, DelayedPortAnswersOnlyOnceTheDelayHasPassed) {
  const PortHandle port = Open("COM3,38400,E,8");
  ASSERT_FALSE(port.IsNoPort());
  clock_.now = 1000;
  WritePort(port, "AT\r");
  // Services for up to 200 rounds of 10 ms until COM3's receipt is logged, so the line is in
  // before the clock is set to the edge of the delay.
  for (int round = 0; round < 200 && transcript_.str().empty(); ++round) {
    simulator_.ServiceOnce(10ms);
  }
  ASSERT_EQ(transcript_.str(), "COM3 <- AT<0d>\n");

  // At 1000 + 250 - 1 = 1249 the answer is one millisecond short of due, so a 300 ms read must
  // return nothing.
  clock_.now = 1000 + kDelayMs - 1;
  EXPECT_EQ(ReadAnswer(port, 1, 300ms), "") << "one millisecond early";

  clock_.now = 1000 + kDelayMs;
  const std::string expected = "AT<0d><0d><0a>OK<0d><0a>";
  EXPECT_EQ(EncodeEscapes(ReadAnswer(port, DecodeEscapes(expected).size())), expected);
}

TEST_F(SimulatorAtPort, DeviceSurvivesThePortBeingClosedAndKeepsItsState) {
  PortHandle port = Open("COM1,38400,E,8");
  ASSERT_FALSE(port.IsNoPort());
  // 11 is the raw length of "ATE0\r\r\nOK\r\n": 4 + 1 + 2 + 2 + 2.
  EXPECT_EQ(Converse(port, "ATE0<0d>", 11), "ATE0<0d><0d><0a>OK<0d><0a>");
  // The handle is closed by hand below, so it leaves open_ first; otherwise the destructor would
  // close it again.
  open_.clear();
  port = ClosePort(port);
  // Gives the simulator a service round while the port is closed, before the reopen.
  simulator_.ServiceOnce(10ms);

  port = Open("COM1,38400,E,8");
  ASSERT_FALSE(port.IsNoPort()) << "the device went away with the program's close";
  // Echo is still off from the ATE0 before the close, so AT gets only "\r\nOK\r\n", which is 6
  // bytes.
  EXPECT_EQ(Converse(port, "AT<0d>", 6), "<0d><0a>OK<0d><0a>") << "echo stays off, as on a modem";
}

TEST_F(SimulatorAtPort, TranscriptShowsWhatEachPortReceivedAndAnswered) {
  const PortHandle modem = Open("COM1,38400,E,8");
  const PortHandle echo = Open("COM2,38400,E,8");
  ASSERT_FALSE(modem.IsNoPort());
  ASSERT_FALSE(echo.IsNoPort());
  // 9 and 2 are the raw answer lengths: "AT\r\r\nOK\r\n", and the echoed NUL and x.
  Converse(modem, "AT<0d>", 9);
  Converse(echo, "<00>x", 2);
  EXPECT_EQ(transcript_.str(),
            "COM1 <- AT<0d>\n"
            "COM1 -> AT<0d><0d><0a>OK<0d><0a>\n"
            "COM2 <- <00>x\n"
            "COM2 -> <00>x\n");
}

TEST_F(SimulatorAtPort, MapNamesEveryPortAndOnlyTheSimulatedOnesHaveDevices) {
  const auto paths = simulator_.DevicePaths();
  // The map text built from the device paths must parse without problems.
  EXPECT_TRUE(context_.map.Problems().empty());
  // Checks all thirty names: simulated ports map to the simulator's path, and the rest map to an
  // empty device path.
  for (int number = 1; number <= 30; ++number) {
    const std::string name = "COM" + std::to_string(number);
    const auto found = paths.find(number);
    EXPECT_EQ(context_.map.DevicePath(name), found == paths.end() ? "" : found->second) << name;
  }
  // Even with no simulated devices, the map text names no /dev/ttyS device.
  EXPECT_EQ(PortMapText({}).find("/dev/ttyS"), std::string::npos);
}

// Runs the simulator until its transcript ends with `line`, for at most a second.
bool ServiceUntil(DeviceSimulator& simulator, const std::ostringstream& transcript,
                  const std::string& line) {
  // 100 rounds of at most 10 ms bound the wait to about a second. The check comes before each
  // round, so a line already present returns without servicing.
  for (int round = 0; round < 100; ++round) {
    if (transcript.str().ends_with(line)) return true;
    simulator.ServiceOnce(10ms);
  }
  // One last look after the final round.
  return transcript.str().ends_with(line);
}

TEST_F(SimulatorAtPort, AnUnpluggedDeviceGoesAfterItsLineAndComesBackBehindTheSameLink) {
  // The map's path for COM4 must be a symlink. It is expected to vanish while unplugged and to
  // return afterwards.
  const std::string link = simulator_.DevicePaths().at(4);
  ASSERT_TRUE(std::filesystem::is_symlink(link)) << link;
  const PortHandle before = Open("COM4,38400,E,8");
  ASSERT_FALSE(before.IsNoPort());
  EXPECT_EQ(Converse(before, "AT<0d>", 9), "AT<0d><0d><0a>OK<0d><0a>");
  EXPECT_EQ(Converse(before, "ATE0<0d>", 11), "ATE0<0d><0d><0a>OK<0d><0a>");

  // Its last answer read, the device goes: the port finds it gone, its name leads nowhere.
  ASSERT_TRUE(ServiceUntil(simulator_, transcript_, "COM4 !! unplugged for 1000 ms\n"));
  std::string buffer;
  // Reading the old handle reports loss once the device behind it has gone.
  ASSERT_TRUE(ReadPort(before, buffer).loss);
  // Released here rather than closed by the destructor, so it leaves open_.
  std::erase(open_, before);
  ReleaseLostPort(before);
  // While unplugged the link itself is removed.
  EXPECT_FALSE(std::filesystem::exists(link));
  // One millisecond short of kAwayMs: after a service round COM4 must still be absent.
  clock_.Advance(kAwayMs - 1);
  simulator_.ServiceOnce(0ms);
  // Called directly because only the availability is checked.
  EXPECT_EQ(OpenPort(context_, "COM4,38400,E,8").availability, Availability::Absent);

  // Reaching exactly kAwayMs brings the device back.
  clock_.Advance(1);
  simulator_.ServiceOnce(0ms);
  const PortHandle after = Open("COM4,38400,E,8");
  ASSERT_FALSE(after.IsNoPort()) << "back behind the same link";
  // The device restarts, so echo is on again despite the earlier ATE0.
  EXPECT_EQ(Converse(after, "AT<0d>", 9), "AT<0d><0d><0a>OK<0d><0a>") << "freshly started: echo on";
  EXPECT_EQ(transcript_.str(),
            "COM4 <- AT<0d>\n"
            "COM4 -> AT<0d><0d><0a>OK<0d><0a>\n"
            "COM4 <- ATE0<0d>\n"
            "COM4 -> ATE0<0d><0d><0a>OK<0d><0a>\n"
            "COM4 !! unplugged for 1000 ms\n"
            "COM4 !! plugged back in on " +
                std::filesystem::read_symlink(link).string() +
                "\n"
                "COM4 <- AT<0d>\n"
                "COM4 -> AT<0d><0d><0a>OK<0d><0a>\n");
}

// Builds its own scratch directory, clock and simulator, so the simulator can be destroyed in the
// inner scope before the link directory is checked.
TEST(UnpluggedForGood, TheDeviceStaysAwayWhatFollowsItsLastLineIsNotAnsweredAndTheLinksGo) {
  testing::ScratchDir scratch;
  testing::FakeClock clock;
  std::ostringstream transcript;
  std::string link;
  {
    DeviceSimulator simulator({{5, Echo, 0, {1, std::nullopt}}}, clock, transcript);
    link = simulator.DevicePaths().at(5);
    PortContext context;
    context.map = PortMap::Parse(PortMapText(simulator.DevicePaths()));
    const PortHandle port = OpenPort(context, "COM5,38400,N,8").handle;
    ASSERT_FALSE(port.IsNoPort());
    // A CR LF ends one line: the device answers the first and takes nothing more.
    WritePort(port, "AT\r\nATI\r");
    // Of the 8 bytes written, only the first 3, "AT\r", are echoed. The transcript notes the
    // remaining 5 as not answered.
    ASSERT_TRUE(ServiceUntil(simulator, transcript, "COM5 -> AT<0d>\n"));
    std::string answer;
    ReadPort(port, answer);
    EXPECT_EQ(answer, "AT\r");
    ASSERT_TRUE(ServiceUntil(simulator, transcript, "COM5 !! unplugged for good\n"));
    // Advancing by the longest unplug period and servicing shows the device does not return even
    // then.
    clock.Advance(kLongestUnplugMs);
    simulator.ServiceOnce(0ms);
    EXPECT_FALSE(std::filesystem::exists(link));
    // The lost handle is released rather than closed.
    ReleaseLostPort(port);
    EXPECT_EQ(transcript.str(),
              "COM5 <- AT<0d><0a>ATI<0d>\n"
              "COM5 !! 5 bytes not answered: being unplugged\n"
              "COM5 -> AT<0d>\n"
              "COM5 !! unplugged for good\n");
  }
  // Once the simulator is destroyed at the end of the inner scope, the directory that held its
  // links is gone too.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(link).parent_path()));
}

}  // namespace
}  // namespace tamarind::devsim
