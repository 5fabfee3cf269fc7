#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/other_process.h"

namespace tamarind::testing {

// The program under measurement, run as a child process in a working folder of its own, with no
// display (the toolkit's offscreen platform). What it prints goes to "program-output.txt" there.
// Run as nobody (`who`), a test run by root sees what an ordinary user meets, with files of
// another user (root's) beside it; the folder and the devices it uses must then be nobody's.
class ProgramProcess {
 public:
  ProgramProcess(const std::string& program, const std::string& working_folder,
                 const std::vector<std::string>& arguments = {}, RunAs who = RunAs::Self);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // CPU time used so far by all its threads, from the scheduler's own accounting (nanoseconds,
  // not the 10 ms clock ticks of /proc/<pid>/stat).
  std::chrono::nanoseconds CpuTime() const;
  // Resident memory now and at its highest, in kB.
  std::int64_t ResidentKb() const { return StatusKb("VmRSS:"); }
  std::int64_t PeakResidentKb() const { return StatusKb("VmHWM:"); }
  bool Running();

  // Its exit status once it has ended by itself within `timeout` (128 + the signal's number when
  // a signal ended it); nothing while it still runs.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  // Kills it at once (SIGKILL), as a crash or a power cut would, and waits until it is gone.
  void Kill();

  // Sends it `signal_number` and returns at once.
  void Signal(int signal_number);

  // Asks it to stop (SIGTERM, its normal close), and kills it when that takes over five seconds.
  // True when it stopped by itself with exit status 0.
  bool Stop();

 private:
  std::int64_t StatusKb(const std::string& key) const;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;  // once reaped
};

}  // namespace tamarind::testing
