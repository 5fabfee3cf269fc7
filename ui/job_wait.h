#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"

namespace tamarind {

// Waiting for the first job, for a rig that runs one job and goes: with --exit-after-job the
// first poll that takes no job says once where the program waits for one, and with --wait-limit
// the first poll at or past the limit that takes none ends the program (status 2). Polls are the
// only moments a job can be taken, so the limit is kept to the poll's 3 s.
class JobWait {
 public:
  JobWait(bool say_waiting, std::int64_t limit_seconds)
      : say_waiting_(say_waiting), limit_ms_(limit_seconds * 1000) {}

  // When the program started, on its clock.
  void Started(Tick now) { started_ = now; }

  // After a poll at `now`, which took a job or not: the line to say, if any ("waiting for
  // TxData.txt in /srv/rig1", "no job in TxData.txt within 60 s (--wait-limit): ending").
  std::optional<std::string> AfterPoll(bool job_taken, Tick now);

  // The wait limit passed with no job taken: the program ends.
  bool LimitReached() const { return limit_reached_; }

 private:
  bool say_waiting_;
  std::int64_t limit_ms_;  // 0 for none
  Tick started_ = 0;
  bool job_taken_ = false;
  bool said_waiting_ = false;
  bool limit_reached_ = false;
};

// The working folder as a person reads it (UTF-8), for the waiting line.
std::string WorkingFolderText();

}  // namespace tamarind
