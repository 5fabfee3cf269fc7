#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

namespace tamarind::testing {

// Who a child process runs as. Root ignores file modes and may take leases on any file, so what
// an ordinary user meets is seen only as one.
enum class RunAs { Self, Nobody };

// "as_self" or "as_nobody", for the names and messages of tests.
std::string NameOf(RunAs who);

// In a child about to become `who`: takes nobody's user and group (no supplementary groups) when
// this process is root; any other user stays who it is. Ends the child when that fails.
void BecomeInChild(RunAs who);

// Makes `path` nobody's when this process is root, so that a program run as nobody may use it
// (a folder to write in, a pseudo-terminal to open); does nothing for any other user.
void GiveToNobody(const std::string& path);
inline void PrintTo(RunAs who, std::ostream* out) {
  *out << NameOf(who);
}

// How a child process ended and what it said.
struct ChildOutcome {
  int wait_status = 0;
  std::string said;  // what its body returned

  bool ExitedNormally() const;
  // "exit 0", "killed by signal 29 (I/O possible)", … for failure messages.
  std::string Describe() const;
};

// Runs `body` in a forked child, as `who` (a test program already run by an ordinary user stays
// that user), and waits for it; what the body returns comes back
// through a pipe. For checks that must not share the test's process state: its signal
// dispositions, its credentials.
ChildOutcome RunInChild(const std::function<std::string()>& body, RunAs who = RunAs::Self);

// A child process that runs `body` (a loop) until it is stopped; stopped when destroyed.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::function<void()>& body);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Another program, played by a child process, that takes hold of something (`start` says whether
// it managed: opens a device, locks it) and keeps it until destroyed, when it is killed and
// reaped. The constructor returns once `start` has run; it throws when `start` failed.
class HoldingProcess {
 public:
  explicit HoldingProcess(const std::function<bool()>& start);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// For a child's `start`: gives the process the name /proc/<pid>/comm shows ("ModemManager").
bool NameThisProcess(const char* name);

// Another program holding a file open for writing, without any lock, the way an editor or a job
// writer does: it opens the file read-write and reads it through, so its own offset is at the
// end; when told, it writes through that descriptor at that offset; it closes the file when
// released (or destroyed).
class FileWriterProcess {
 public:
  explicit FileWriterProcess(const std::string& file_name);
  ~FileWriterProcess();
  FileWriterProcess(const FileWriterProcess&) = delete;
  FileWriterProcess& operator=(const FileWriterProcess&) = delete;

  // Writes `bytes` at the writer's offset; returns once they are in the file.
  void Write(const std::string& bytes);
  // Closes the file: the process ends.
  void Release();

 private:
  pid_t pid_ = -1;
  int commands_ = -1;  // to the writer
  int replies_ = -1;   // from the writer
};

}  // namespace tamarind::testing
