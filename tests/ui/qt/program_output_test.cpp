// What the programs print, the window program and the runner alike: bytes from outside (a server's
// words, a job line, a device's answer) reach the terminal only as escapes, while the files keep
// them as they came; and a standard error that nobody reads any more never ends a job.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_descriptor.h"
#include "testing/loopback.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/programs_under_test.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using testing::BackgroundProcess;
using testing::PollUntil;
using testing::ProgramsUnderTest;
using testing::ProgramUnderTest;
using testing::PtyDevice;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

constexpr milliseconds kJobTimeout(60'000);
// What a hostile peer would send a terminal: a new window title, then a cleared screen.
const std::string kRetitle = "\x1b]0;x\x07\x1b[2J";
const std::string kRetitleShown = "<1b>]0;x<07><1b>[2J";

// `program` --exit-after-job, started in the working folder on the offscreen platform with its
// standard output in "stdout.txt" and its standard error on `error_output`. Ends it when it goes.
class JobRun {
 public:
  JobRun(const char* program, int error_output) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    const int output = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(error_output, 2) < 0) ::_exit(127);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(program, program, "--exit-after-job", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ~JobRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  // Its exit status once it has ended within the job's time; 128 + the signal that ended it.
  std::optional<int> WaitForExit() {
    PollUntil(
        [this] {
          int status = 0;
          if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return status_.has_value();
        },
        kJobTimeout);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A raw TCP server on 127.0.0.1 that greets every connection with `words` and closes it, as a
// serial server whose device cannot be opened does.
class ClosingServer {
 public:
  explicit ClosingServer(const std::string& words)
      : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in any_port = testing::LoopbackAddress(0);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (!listener_.valid() ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port) !=
            0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
      throw std::runtime_error("no listening socket on 127.0.0.1");
    }
    port_ = ntohs(bound.sin_port);
    serving_.emplace([this, words] {
      for (;;) {
        const UniqueDescriptor connection(::accept(listener_.get(), nullptr, nullptr));
        if (connection.valid()) {
          [[maybe_unused]] const ssize_t sent =
              ::write(connection.get(), words.data(), words.size());
        }
      }
    });
  }

  std::string Address() const { return "socket://127.0.0.1:" + std::to_string(port_); }

 private:
  UniqueDescriptor listener_;
  std::uint16_t port_ = 0;
  std::optional<BackgroundProcess> serving_;
};

// A device that answers every line with `answer`, in a process of its own.
class AnsweringDevice {
 public:
  explicit AnsweringDevice(const std::string& answer) {
    serving_.emplace([this, answer] {
      for (;;) {
        device_.Read(1, milliseconds(60'000));
        device_.Write(answer);
      }
    });
  }
  const std::string& path() const { return device_.path(); }

 private:
  PtyDevice device_;
  std::optional<BackgroundProcess> serving_;
};

class ProgramOutput : public ::testing::TestWithParam<ProgramUnderTest> {};

TEST_P(ProgramOutput, BytesFromOutsideAreShownAsEscapesAndKeptAsTheyAreInTheFiles) {
  ScratchDir scratch;
  ClosingServer server(kRetitle + "closing\r\n");
  AnsweringDevice device(kRetitle + "OK\r\n");
  testing::WritePortMap({{1, server.Address()}, {2, device.path()}});
  WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0"));
  // An expectation before any line to send is ignored and said, quoting the job line.
  WriteFile("TxData.txt", "#expect " + kRetitle + "\r\nCOM2,AT<0d>\r\n");
  const UniqueDescriptor errors(
      ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(errors.valid());

  JobRun run(GetParam().path, errors.get());
  ASSERT_TRUE(run.WaitForExit()) << "still running; it said: " << ReadFile("stderr.txt");

  const std::string said = ReadFile("stderr.txt");
  const std::string printed = ReadFile("stdout.txt");
  EXPECT_NE(said.find("COM1 (" + server.Address() +
                      "): the server closed the connection: " + kRetitleShown + "closing"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("ignored ("), std::string::npos) << said;
  EXPECT_NE(said.find("tamarind: TxData.txt line 1 ignored ("), std::string::npos) << said;
  EXPECT_NE(said.find("): #expect " + kRetitleShown + "\n"), std::string::npos) << said;
  for (const std::string& output : {said, printed}) {
    EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos) << output;
  }
  if (std::string(GetParam().name) == "runner") {
    EXPECT_NE(printed.find("COM1 → " + server.Address() +
                           ": the server closed the connection: " + kRetitleShown + "closing"),
              std::string::npos)
        << printed;
  }
  // The receive log is as it always was: the answer in its escape notation.
  EXPECT_NE(ReadFile("RxDataLog.txt").find(",COM2,AT<0d>," + kRetitleShown + "OK<0d><0a>,1,1\r\n"),
            std::string::npos)
      << ReadFile("RxDataLog.txt");
  EXPECT_EQ(ReadFile("TxData.txt"), "");
}

TEST_P(ProgramOutput, AStandardErrorNobodyReadsAnyMoreNeverEndsTheJob) {
  ScratchDir scratch;
  AnsweringDevice device("OK\r\n");
  // A device that is not there gives a line on standard error at once.
  testing::WritePortMap({{1, (scratch.path() / "unplugged").string()}, {2, device.path()}});
  WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0"));
  WriteFile("TxData.txt", "COM2,AT<0d>\r\n#expect OK\r\nCOM2,AT<0d>\r\n");
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const UniqueDescriptor write_end(pipe_ends[1]);
  ::close(pipe_ends[0]);  // the reader has gone, as a killed `tee` has

  JobRun run(GetParam().path, write_end.get());
  const std::optional<int> status = run.WaitForExit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << "128 + 13 is SIGPIPE";
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job ran to its end";
  EXPECT_NE(ReadFile("RxDataLog.txt").find("COM2,AT<0d>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOutput, ::testing::ValuesIn(ProgramsUnderTest()),
                         [](const ::testing::TestParamInfo<ProgramUnderTest>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tamarind
