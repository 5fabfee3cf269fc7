#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/port_numbering.h"
#include "engine/model.h"

namespace tamarind {

// One port as whoever watches the rig sees it.
struct WatchedPort {
  std::string name;         // "COM3"
  std::string device;       // bytes, as the port map gave it
  std::string settings;     // bytes, the settings line as read
  std::string state;        // "available", "unavailable", "lost", "failed", "not probed"
  std::string description;  // UTF-8, with the reason: "COM3 → /dev/ttyUSB0: held by …"
  bool available = false;
  std::int64_t lost_total = 0;  // losses since the program started
  PortTraffic traffic;
};

// How late a step's lines went out against its tick, counted into the buckets of a histogram
// (upper bounds in seconds, each bucket counting every step at most that late).
struct StepLateness {
  static constexpr std::array<double, 10> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,  0.1,    0.25,  0.5,  1.0};
  std::array<std::int64_t, kBounds.size()> at_most{};
  std::int64_t count = 0;
  double sum_seconds = 0;

  void Add(double seconds);
};

// What the rig is doing, as of the end of the latest handler: read whole by the status server's
// thread while the engine goes on.
struct RigSnapshot {
  std::string program;  // "tamarind" or "tamarind-run"
  std::string version;
  std::string folder;  // the working folder
  bool job_running = false;
  std::int64_t job_number = 0;  // the running job's, or the last one's; 0 before the first
  std::int64_t step = 0;        // of the running job's current pass, counted from 1
  std::int64_t steps = 0;       // in that pass: its longest queue
  std::int64_t pass = 0;
  std::int64_t passes = 0;  // as the repeat count stands now
  std::int64_t job_checked = 0;
  std::int64_t job_failed = 0;
  std::int64_t steps_total = 0;
  std::int64_t jobs_completed_total = 0;
  std::int64_t checks_total = 0;
  std::int64_t check_failures_total = 0;
  StepLateness step_late;
  double last_job_end_seconds = 0;  // since 1970 UTC; 0 before the first job ended
  std::optional<bool> last_job_success;
  std::array<WatchedPort, kPortCount> ports;
  std::vector<std::string> latest_records;  // bytes, newest last
};

// Keeps the counters that only grow across jobs and publishes a snapshot after each handler for
// the status server: the engine's thread writes, the server's thread reads, and the lock is held
// only to swap or copy a pointer, never across a step.
class RigWatch {
 public:
  static constexpr std::size_t kLatestRecords = 20;
  static constexpr std::size_t kRecordKept = 1024;  // bytes of each of them

  RigWatch(std::string program, std::string folder);

  // Nothing is built while nobody listens: a program without --listen pays nothing.
  void StartWatching() { watched_ = true; }
  bool Watched() const { return watched_; }

  // After a handler. `step_late_ms` when it sent a step's lines; `job_completed` when it
  // completed a job, with whether the job succeeded (its exit status would be 0).
  void Publish(const Model& model, const std::array<std::string, kPortCount>& descriptions,
               std::optional<std::int64_t> step_late_ms, std::optional<bool> job_succeeded);

  std::shared_ptr<const RigSnapshot> Latest() const;

 private:
  bool watched_ = false;
  RigSnapshot counters_;  // the growing counters and the program's own texts
  std::uint64_t events_seen_ = 0;
  unsigned checks_job_seen_ = 0;
  std::int64_t checked_before_ = 0;  // of the jobs before the current one's checks
  std::int64_t failed_before_ = 0;
  std::int64_t checked_now_ = 0;
  std::int64_t failed_now_ = 0;
  mutable std::mutex mutex_;
  std::shared_ptr<const RigSnapshot> latest_;
};

}  // namespace tamarind
