/*
 * Forks the program under test into its working folder, with stdout and stderr sent to a file
 * there, and when it must run as nobody but its path is closed to others, it starts through a
 * helper script. Running, WaitForExit, Stop and Kill reap it with waitpid and set `pid_` to -1,
 * after which every other method does nothing or reads nothing. CpuTime and the resident sizes
 * read /proc for the live pid. Only Running records `exit_status_`.
 */
#include "testing/program_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tamarind::testing {

namespace {

int ExitStatusOf(int wait_status) {
  // Exit status as a shell reports it: the code when it exited, 128 + the signal when a signal
  // ended it, so SIGKILL (9) gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Whether every folder above `path` lets other users pass, so that nobody can start it.
bool OthersCanReach(const std::string& path) {
  // For "/root/build/app" this checks "/root/build", then "/root"; rfind then finds the slash at
  // 0, the folder becomes "", and the loop ends without checking "/".
  for (std::string folder = path.substr(0, path.rfind('/')); !folder.empty();
       folder = folder.substr(0, folder.rfind('/'))) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& program, const std::string& working_folder,
                               const std::vector<std::string>& arguments, RunAs who) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // A build tree under a folder closed to others (root's home): the script opens the way to it
  // in a mount namespace of its own and becomes nobody itself.
  const bool through_script = who == RunAs::Nobody && !OthersCanReach(program);
  // The script comes first, so the program and its arguments become the script's own arguments.
  if (through_script) words.insert(words.begin(), TAMARIND_AS_ORDINARY_USER);
  std::vector<char*> argv;
  // `argv` points into the strings of `words`, which stay alive up to execv in the child's copy of
  // memory.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string runtime_folder = working_folder + "/.runtime";
  ::mkdir(runtime_folder.c_str(), 0700);
  if (who == RunAs::Nobody) GiveToNobody(runtime_folder);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // 127, like a failed execv, is what WaitForExit then reports.
    if (::chdir(working_folder.c_str()) != 0) ::_exit(127);
    // Opened after chdir, so the file lands in the working folder, and before any change of user,
    // so the test's own user creates it.
    const int output = ::open("program-output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output >= 0) {
      ::dup2(output, 1);
      ::dup2(output, 2);
    }
    // Through the script, the child stays who it is and the script changes user itself.
    if (!through_script) BecomeInChild(who);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

ProgramProcess::~ProgramProcess() {
  if (Running()) Stop();
}

// Adds up the first field of each thread's schedstat. A thread that ends while the list is read
// adds nothing, and a process already reaped (`pid_` -1) gives 0.
std::chrono::nanoseconds ProgramProcess::CpuTime() const {
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::int64_t total = 0;
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return std::chrono::nanoseconds(0);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    std::int64_t on_cpu = 0;
    if (schedstat >> on_cpu) total += on_cpu;
  }
  ::closedir(folder);
  return std::chrono::nanoseconds(total);
}

// Matches lines that begin with `key`: "VmRSS:   5120 kB" gives 5120. It gives -1 when no line
// matches or the status file cannot be read.
std::int64_t ProgramProcess::StatusKb(const std::string& key) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    std::int64_t kb = 0;
    value >> kb;
    return kb;
  }
  return -1;
}

bool ProgramProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
  if (reaped == 0) return true;
  // Any other result, such as -1 from a pid no longer its child, forgets the pid without recording
  // a status.
  if (reaped == pid_) exit_status_ = ExitStatusOf(status);
  pid_ = -1;
  return false;
}

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Empty when Kill or Stop reaped it, since neither records a status.
  return exit_status_;
}

void ProgramProcess::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

void ProgramProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool ProgramProcess::Stop() {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // 500 checks 10 ms apart come to five seconds; a child that a signal ended, its own SIGTERM
  // included, counts as false.
  for (int waited = 0; waited < 500; ++waited) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

}  // namespace tamarind::testing
