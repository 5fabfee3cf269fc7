/*
 * Runs test code in forked children and talks to them through pipes. RunInChild returns the text
 * of a body and the child's wait status. BackgroundProcess runs a body until it is killed.
 * HoldingProcess waits for a one-byte start reply, then keeps the child paused. FileWriterProcess
 * drives a child that keeps a file open: each command is a 32-bit size and that many bytes, and
 * each reply is one byte. StopChild kills with SIGKILL, reaps, and sets the pid to -1, so calling
 * it a second time does nothing.
 */
#include "testing/other_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace tamarind::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Loops over partial writes and retries EINTR; a write of 0 bytes counts as failure.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Read returning 0 before size bytes have come is end of file and gives false.
bool ReadAll(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = ::read(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// An ordinary user already (a test program run as one) stays who it is.
void BecomeNobody() {
  // Only root can change users, so anyone else keeps running as itself.
  if (::geteuid() != 0) return;
  // Groups and gid are dropped before uid, since without root the gid could no longer change. If
  // any step fails, the child exits with 126 rather than run the body with root rights.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    ::_exit(126);
  }
}

void StopChild(pid_t& pid) {
  // A pid of 0 or less means nothing was started or the child was already stopped.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

void BecomeInChild(RunAs who) {
  if (who == RunAs::Nobody) BecomeNobody();
}

void GiveToNobody(const std::string& path) {
  // Runs only as root; it lets a child that became nobody open the file.
  if (::geteuid() != 0) return;
  if (::chown(path.c_str(), kNobody, kNoGroup) != 0) {
    throw std::runtime_error("cannot give " + path + " to nobody");
  }
}

std::string NameOf(RunAs who) {
  return who == RunAs::Nobody ? "as_nobody" : "as_self";
}

bool ChildOutcome::ExitedNormally() const {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildOutcome::Describe() const {
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  if (WIFEXITED(wait_status)) return "exit " + std::to_string(WEXITSTATUS(wait_status));
  return "wait status " + std::to_string(wait_status);
}

ChildOutcome RunInChild(const std::function<std::string()>& body, RunAs who) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(answer[0]);
    if (who == RunAs::Nobody) BecomeNobody();
    int status = 0;
    std::string said;
    try {
      said = body();
    } catch (const std::exception& error) {
      said = std::string("raised: ") + error.what();
      status = 1;
    }
    // _exit leaves the forked copy without running the parent's atexit handlers or static
    // destructors.
    WriteAll(answer[1], said.data(), said.size());
    ::_exit(status);
  }
  ::close(answer[1]);
  ChildOutcome outcome;
  char chunk[4096];
  // All output is read before waitpid: a child writing more than a pipe holds would block, and
  // waiting for it first would hang.
  for (;;) {
    const ssize_t count = ::read(answer[0], chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    outcome.said.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(answer[0]);
  while (::waitpid(pid, &outcome.wait_status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

BackgroundProcess::BackgroundProcess(const std::function<void()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    body();
    ::_exit(0);
  }
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
}

void BackgroundProcess::Stop() {
  StopChild(pid_);
}

HoldingProcess::HoldingProcess(const std::function<bool()>& start) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(ready[0]);
    // After its one reply the child pauses forever, holding whatever start took until SIGKILL.
    const char reply = start() ? 'y' : 'n';
    WriteAll(ready[1], &reply, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char reply = 0;
  // End of file, when the child died before replying, counts as not started.
  const bool started = ReadAll(ready[0], &reply, 1) && reply == 'y';
  ::close(ready[0]);
  if (!started) {
    // A throwing constructor runs no destructor, so the child is stopped here.
    StopChild(pid_);
    throw std::runtime_error("the other program did not take hold");
  }
}

HoldingProcess::~HoldingProcess() {
  StopChild(pid_);
}

bool NameThisProcess(const char* name) {
  return ::prctl(PR_SET_NAME, name) == 0;
}

FileWriterProcess::FileWriterProcess(const std::string& file_name) {
  int commands[2];
  int replies[2];
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(commands[1]);
    ::close(replies[0]);
    // Opened read-write with no lock, then read through, so that later writes go at the file's
    // end.
    const int fd = ::open(file_name.c_str(), O_RDWR);
    char through[4096];
    while (fd >= 0 && ::read(fd, through, sizeof through) > 0) {
    }
    char reply = fd >= 0 ? 'y' : 'n';
    WriteAll(replies[1], &reply, 1);
    std::uint32_t size = 0;
    // The loop ends when the parent closes commands_, which gives end of file here.
    while (ReadAll(commands[0], &size, sizeof size)) {
      std::string bytes(size, '\0');
      if (!ReadAll(commands[0], bytes.data(), size)) break;
      reply = WriteAll(fd, bytes.data(), size) ? 'w' : 'f';
      WriteAll(replies[1], &reply, 1);
    }
    ::_exit(0);
  }
  ::close(commands[0]);
  ::close(replies[1]);
  commands_ = commands[1];
  replies_ = replies[0];
  char reply = 0;
  if (!ReadAll(replies_, &reply, 1) || reply != 'y') {
    // Release kills the child and closes both pipe ends, since no destructor follows the throw.
    Release();
    throw std::runtime_error("the writer could not open " + file_name);
  }
}

FileWriterProcess::~FileWriterProcess() {
  Release();
}

void FileWriterProcess::Write(const std::string& bytes) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  char reply = 0;
  // Anything but a 'w' reply, including a pipe that failed, throws.
  if (!WriteAll(commands_, &size, sizeof size) || !WriteAll(commands_, bytes.data(), size) ||
      !ReadAll(replies_, &reply, 1) || reply != 'w') {
    throw std::runtime_error("the writer could not write");
  }
}

void FileWriterProcess::Release() {
  StopChild(pid_);
  if (commands_ >= 0) ::close(commands_);
  if (replies_ >= 0) ::close(replies_);
  // Resetting to -1 makes a repeated Release close nothing twice.
  commands_ = replies_ = -1;
}

}  // namespace tamarind::testing
