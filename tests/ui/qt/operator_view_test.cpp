// What the operator sees of the real programs, the window program and the runner alike: the dry
// run --check on a rig of simulated devices (sending nothing), the runner's progress lines on a
// pipe and on a terminal, --version, and the wait for a job with --wait-limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "devsim/device_simulator.h"
#include "testing/poll_until.h"
#include "testing/programs_under_test.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"
#include "testing/texts.h"

extern char** environ;

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::ProgramsUnderTest;
using testing::ProgramUnderTest;
using testing::ReadFile;
using testing::ScratchDir;
using testing::Ser2net;
using testing::SettingsText;
using testing::WriteFile;

struct Ended {
  int status = -1;  // the exit status; 128 + the signal's number when one ended it
  std::string out;  // standard output, as written
  std::string err;  // standard error
};

// Runs `program` with `arguments` in the working folder on no display at all, until it ends or
// `timeout` passes (then it is killed and nothing is returned). Standard output goes to a file,
// or with `on_terminal` to a pseudo-terminal whose other end the test reads.
std::optional<Ended> RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                              bool on_terminal = false,
                              milliseconds timeout = milliseconds(30000)) {
  std::vector<std::string> kept;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
        text.starts_with("QT_QPA_PLATFORM=")) {
      continue;
    }
    kept.push_back(text);
  }
  std::vector<char*> environment;
  for (std::string& text : kept) environment.push_back(text.data());
  environment.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int master = -1;
  int slave = -1;
  if (on_terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (on_terminal) {
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addclose(&actions, master);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (slave >= 0) ::close(slave);
  if (spawned != 0) {
    if (master >= 0) ::close(master);
    return std::nullopt;
  }
  Ended ended;
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The terminal is read as the program writes, so that it never waits for a full buffer.
  const auto drain = [&] {
    if (master < 0) return;
    pollfd readable{master, POLLIN, 0};
    while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      ended.out.append(buffer, static_cast<std::size_t>(got));
    }
  };
  while (!status && std::chrono::steady_clock::now() < deadline) {
    drain();
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    } else {
      ::usleep(20000);
    }
  }
  drain();
  if (master >= 0) ::close(master);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  ended.status = *status;
  if (!on_terminal) ended.out = ReadFile("stdout.txt");
  ended.err = ReadFile("stderr.txt");
  return ended;
}

std::string ProgramName(const ::testing::TestParamInfo<ProgramUnderTest>& info) {
  return info.param.name;
}

// Simulated modems on COM1 and COM2, COM2 behind a private ser2net with port control, COM3 a
// device that does not exist; every other port has no device. The modems are served by a thread
// of the test, so that their transcript of what they received can be read here once they stop.
class Rig {
 public:
  explicit Rig(const std::filesystem::path& folder)
      : simulator_(Modems(), SystemClock(), transcript_),
        server_({{Ser2net::Accepter::PortControl, simulator_.DevicePaths().at(2)}}, folder),
        gone_((folder / "gone").string()),
        local_(simulator_.DevicePaths().at(1)),
        service_([this] {
          while (!stop_) simulator_.ServiceOnce(milliseconds(20));
        }) {
    testing::WritePortMap({{1, Local()}, {2, Network()}, {3, gone_}});
  }
  ~Rig() { Stop(); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const std::string& Local() const { return local_; }
  std::string Network() const { return server_.Address(0); }
  const std::string& Gone() const { return gone_; }
  // Stops serving the devices and gives what they received and answered.
  std::string Transcript() {
    Stop();
    return transcript_.str();
  }

 private:
  static std::vector<devsim::SimulatedPortOptions> Modems() {
    devsim::SimulatedPortOptions first;
    first.number = 1;
    devsim::SimulatedPortOptions second;
    second.number = 2;
    return {first, second};
  }
  void Stop() {
    stop_ = true;
    if (service_.joinable()) service_.join();
  }

  std::ostringstream transcript_;
  devsim::DeviceSimulator simulator_;
  Ser2net server_;
  std::string gone_;
  std::string local_;
  std::atomic<bool> stop_ = false;
  std::thread service_;
};

// Two passes of two steps; a line for each kind of port, a check under a line that cannot go out.
constexpr const char* kJob =
    "COM1,ATZ<0d>\r\n"
    "#expect OK\r\n"
    "COM2,ATI<0d>\r\n"
    "COM3,AT<0d>\r\n"
    "COM4,AT<0d>\r\n"
    "#expect OK\r\n"
    "COM1,ATE0<0d>\r\n";

class DryRun : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(DryRun, SaysWhatTheJobWouldDoAndWhatCannotBeSentWithoutSendingAnything) {
  ScratchDir scratch;
  Rig rig(scratch.path());
  WriteFile("Tamarindinf.txt", SettingsText("200", "1", "9600,N,8"));
  WriteFile("TxData.txt", kJob);

  std::string ports = "COM1 → " + rig.Local() + " at 9600,N,8: available\n" + "COM2 → " +
                      rig.Network() + " at 9600,N,8: available\n" + "COM3 → " + rig.Gone() +
                      " at 9600,N,8: no such device\n";
  for (int number = 4; number <= 30; ++number) {
    ports += "COM" + std::to_string(number) + " at 9600,N,8: no device in the port map\n";
  }
  const std::optional<Ended> text = RunToEnd(GetParam().path, {"--check"});
  ASSERT_TRUE(text) << "still running";
  EXPECT_EQ(text->status, 1);
  EXPECT_EQ(text->out, ports +
                           "TxData.txt: 5 lines for 4 ports, 2 checked, in 2 steps a pass\n"
                           "COM1: 2 lines, 1 checked\n"
                           "COM2: 1 line, 0 checked\n"
                           "COM3: 1 line, 0 checked\n"
                           "COM4: 1 line, 1 checked\n"
                           "not sent: line 4 to COM3 (no such device): COM3,AT<0d>\n"
                           "not sent: line 5 to COM4 (no device in the port map): COM4,AT<0d>\n"
                           "check not made: line 5 to COM4 (no device in the port map): "
                           "#expect OK\n"
                           "expected duration: 2 steps × 300 ms × 2 passes = 1.2 s\n"
                           "cannot be sent: 2 lines and 1 check a pass\n");
  EXPECT_EQ(text->err, "") << "no window, no display needed";

  std::string json_ports;
  const auto port = [&json_ports](int number, const std::string& device, bool available,
                                  const std::string& reason, int lines, int checked) {
    json_ports +=
        std::string(number == 1 ? "" : ",\n") + "    {\"port\": \"COM" + std::to_string(number) +
        "\", \"device\": \"" + device +
        "\", \"settings\": \"9600,N,8\", \"available\": " + (available ? "true" : "false") +
        ", \"reason\": \"" + reason + "\", \"lines\": " + std::to_string(lines) +
        ", \"checked_lines\": " + std::to_string(checked) + "}";
  };
  port(1, rig.Local(), true, "", 2, 1);
  port(2, rig.Network(), true, "", 1, 0);
  port(3, rig.Gone(), false, "no such device", 1, 0);
  port(4, "", false, "no device in the port map", 1, 1);
  for (int number = 5; number <= 30; ++number)
    port(number, "", false, "no device in the port map", 0, 0);
  const std::optional<Ended> json = RunToEnd(GetParam().path, {"--check", "--json"});
  ASSERT_TRUE(json) << "still running";
  EXPECT_EQ(json->status, 1);
  EXPECT_EQ(json->out,
            "{\n"
            "  \"settings_read\": true,\n"
            "  \"settings_problem\": \"\",\n"
            "  \"ports\": [\n" +
                json_ports +
                "\n  ],\n"
                "  \"job\": \"found\",\n"
                "  \"job_problem\": \"\",\n"
                "  \"not_sent\": [\n"
                "    {\"line\": 4, \"port\": \"COM3\", \"text\": \"COM3,AT<0d>\", \"reason\": \"no "
                "such device\", \"checks\": []},\n"
                "    {\"line\": 5, \"port\": \"COM4\", \"text\": \"COM4,AT<0d>\", \"reason\": \"no "
                "device in the port map\", \"checks\": [\"#expect OK\"]}\n"
                "  ],\n"
                "  \"ignored_expectations\": [],\n"
                "  \"lines_not_sent\": 2,\n"
                "  \"checks_not_made\": 1,\n"
                "  \"interval_ms\": 200,\n"
                "  \"step_period_ms\": 300,\n"
                "  \"steps\": 2,\n"
                "  \"passes\": 2,\n"
                "  \"duration_ms\": 1200,\n"
                "  \"exit_status\": 1\n"
                "}\n");

  EXPECT_EQ(rig.Transcript(), "") << "nothing sent";
  EXPECT_EQ(ReadFile("TxData.txt"), kJob) << "the job is not taken";
  EXPECT_FALSE(std::filesystem::exists("RxDataLog.txt")) << "no log written";
  EXPECT_FALSE(std::filesystem::exists("RxVerdict.txt"));
}

TEST_P(DryRun, EndsWithStatus2WhenThereIsNoJobAnd0WhenEverythingCanBeSent) {
  ScratchDir scratch;
  Rig rig(scratch.path());
  struct Row {
    const char* name;
    std::optional<std::string> job;  // nothing: no job file
    int status;
    std::string last_line;
  };
  const Row rows[] = {
      {"no job file", std::nullopt, 2, "no job: there is no TxData.txt\n"},
      {"an empty one", "", 2, "no job: TxData.txt has no line for a port\n"},
      {"only comments", "hello\r\n#expect OK\r\n", 2,
       "no job: TxData.txt has no line for a port\n"},
      {"every line can go out", "COM1,AT<0d>\r\n#expect OK\r\nCOM2,AT<0d>\r\n", 0,
       "every line can be sent and every check made\n"},
  };
  for (const Row& row : rows) {
    std::filesystem::remove("TxData.txt");
    if (row.job) WriteFile("TxData.txt", *row.job);
    const std::optional<Ended> ended = RunToEnd(GetParam().path, {"--check"});
    ASSERT_TRUE(ended) << row.name;
    EXPECT_EQ(ended->status, row.status) << row.name;
    EXPECT_TRUE(ended->out.ends_with(row.last_line)) << row.name << ": " << ended->out;
  }
  EXPECT_EQ(rig.Transcript(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, DryRun, ::testing::ValuesIn(ProgramsUnderTest()), ProgramName);

// The runner's progress: plain lines on a pipe (a file here), one line rewritten in place on a
// terminal, ended by a newline with the job.
TEST(ProgressLines, ArePlainLinesInAFileAndOneLineRewrittenInPlaceOnATerminal) {
  ScratchDir scratch;
  Rig rig(scratch.path());
  WriteFile("Tamarindinf.txt", SettingsText("200", "1", "9600,N,8"));
  const std::string job =
      "COM1,AT<0d>\r\n#expect OK\r\nCOM1,AT<0d>\r\nCOM1,AT<0d>\r\n#expect OK\r\n";

  WriteFile("TxData.txt", job);
  const std::optional<Ended> plain = RunToEnd(TAMARIND_RUNNER, {"--exit-after-job"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 0) << plain->err;
  const std::string lines = plain->out.substr(plain->out.find("job 1 started"));
  EXPECT_EQ(lines,
            "job 1 started\n"
            "job 1: pass 1/2, step 3/3, 2 checked, 2 passed, 0 failed\n"
            "job 1: pass 2/2, step 3/3, 4 checked, 4 passed, 0 failed\n"
            "job 1 ended: 4 checked, 4 passed, 0 failed\n");

  WriteFile("TxData.txt", job);
  const std::optional<Ended> terminal = RunToEnd(TAMARIND_RUNNER, {"--exit-after-job"}, true);
  ASSERT_TRUE(terminal);
  EXPECT_EQ(terminal->status, 0) << terminal->err;
  // The terminal turns each LF into CR LF; a rewrite starts with a CR and no LF.
  const std::string shown = terminal->out.substr(terminal->out.find("job 1 started"));
  EXPECT_EQ(shown,
            "job 1 started\r\n"
            "\rjob 1: pass 1/2, step 1/3, 0 checked, 0 passed, 0 failed"
            "\rjob 1: pass 1/2, step 2/3, 1 checked, 1 passed, 0 failed"
            "\rjob 1: pass 1/2, step 3/3, 1 checked, 1 passed, 0 failed"
            "\rjob 1: pass 1/2, step 3/3, 2 checked, 2 passed, 0 failed"
            "\rjob 1: pass 2/2, step 1/3, 2 checked, 2 passed, 0 failed"
            "\rjob 1: pass 2/2, step 2/3, 3 checked, 3 passed, 0 failed"
            "\rjob 1: pass 2/2, step 3/3, 3 checked, 3 passed, 0 failed"
            "\rjob 1: pass 2/2, step 3/3, 4 checked, 4 passed, 0 failed"
            "\r\njob 1 ended: 4 checked, 4 passed, 0 failed\r\n");
  // What the devices see is seen here: a dry run that sent something would show.
  EXPECT_NE(rig.Transcript().find("COM1 <- AT<0d>"), std::string::npos);
}

TEST(Version, EveryProgramSaysItsVersionAndCommitAndEndsWith0) {
  ScratchDir scratch;
  std::string expected_end = " " TAMARIND_EXPECTED_VERSION;
  if (!std::string(TAMARIND_EXPECTED_COMMIT).empty()) {
    expected_end += " (commit " TAMARIND_EXPECTED_COMMIT ")";
  }
  const std::map<std::string, std::string> programs = {{"tamarind", TAMARIND_PROGRAM},
                                                       {"tamarind-run", TAMARIND_RUNNER},
                                                       {"tamarind-devsim", TAMARIND_DEVSIM}};
  for (const auto& [name, path] : programs) {
    const std::optional<Ended> ended = RunToEnd(path, {"--version"});
    ASSERT_TRUE(ended) << name;
    EXPECT_EQ(ended->status, 0) << name;
    EXPECT_EQ(ended->out, name + expected_end + "\n");
    EXPECT_EQ(ended->err, "") << name << ": no window, no display needed";
  }
  EXPECT_TRUE(std::regex_match(expected_end,
                               std::regex(" [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-z.-]+\\))?")))
      << expected_end;
}

class WaitLimit : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(WaitLimit, SaysOnceWhereItWaitsAndEndsWithStatus2WhenNoJobCameByThen) {
  ScratchDir scratch;
  testing::WritePortMap({});
  const auto started = std::chrono::steady_clock::now();
  const std::optional<Ended> ended =
      RunToEnd(GetParam().path, {"--exit-after-job", "--wait-limit", "4"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ended) << "still running";
  EXPECT_EQ(ended->status, 2);
  // The polls at 3 and 6 s: the first says where it waits, the first past 4 s ends it.
  EXPECT_GE(took, milliseconds(5900));
  const std::string folder = std::filesystem::current_path().string();
  // The program's own lines; the toolkit may add its own words about the platform.
  std::string said;
  std::istringstream lines(ended->err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("tamarind: ") && !line.ends_with("running headless")) said += line + "\n";
  }
  EXPECT_EQ(said, "tamarind: waiting for TxData.txt in " + folder +
                      "\n"
                      "tamarind: no job in TxData.txt within 4 s (--wait-limit): ending\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, WaitLimit, ::testing::ValuesIn(ProgramsUnderTest()),
                         ProgramName);

}  // namespace
}  // namespace tamarind
