/*
 * Collects a watcher's view of the rig. Publish adds to counters that only grow, then copies them
 * with the running job, the ports and the latest records into a new snapshot. Only the pointer
 * swap to it is done under the mutex that Latest takes. Latest hands out that snapshot, or
 * counters alone before one exists.
 */
#include "ui/rig_watch.h"

#include <algorithm>
#include <utility>

#include "base/build_version.h"
#include "base/text_to_int.h"

namespace tamarind {
namespace {

std::string StateOf(const Model& model, const PortSlot& slot) {
  if (slot.availability == Availability::NotProbed) return "not probed";
  if (!slot.IsAvailable()) return "unavailable";
  if (slot.loss.lost) return "lost";
  if (model.checks.Port(slot.number).last_failed) return "failed";
  return "available";
}

// The steps of the running pass: those taken, and the longest of what the queues still hold (the
// lines out now count as one).
std::int64_t StepsOfPass(const RunningJob& job) {
  std::size_t left = 0;
  for (int number = 1; number <= kPortCount; ++number) {
    const std::size_t out = job.CurrentLine(number).empty() ? 0 : 1;
    left = std::max(left, job.Queue(number).Count() + out);
  }
  return std::int64_t{job.step_count} + static_cast<std::int64_t>(left);
}

}  // namespace

void StepLateness::Add(double seconds) {
  for (std::size_t i = 0; i < kBounds.size(); ++i) {
    // Cumulative buckets: with bounds of 0.1 and 1, a lateness of 0.5 adds to the 1 bucket only,
    // and 0.05 to both.
    if (seconds <= kBounds[i]) ++at_most[i];
  }
  ++count;
  sum_seconds += seconds;
}

RigWatch::RigWatch(std::string program, std::string folder) {
  counters_.program = std::move(program);
  counters_.folder = std::move(folder);
  counters_.version = PackageVersion();
  for (int number = 1; number <= kPortCount; ++number) {
    counters_.ports[static_cast<std::size_t>(number - 1)].name = PortName(number);
  }
}

void RigWatch::Publish(const Model& model, const std::array<std::string, kPortCount>& descriptions,
                       std::optional<std::int64_t> step_late_ms,
                       std::optional<bool> job_succeeded) {
  if (!watched_) return;
  if (step_late_ms) {
    ++counters_.steps_total;
    // Early steps count as on time; milliseconds become seconds.
    counters_.step_late.Add(static_cast<double>(std::max<std::int64_t>(0, *step_late_ms)) / 1000);
  }
  // Losses since the last look: the events kept are the latest, and `raised` counts them all.
  const PortEvents& events = model.ports.events;
  // E.g. raised 12, seen 9, five kept: the last three events are counted. More raised than kept
  // counts only those kept.
  const std::uint64_t fresh =
      std::min<std::uint64_t>(events.raised - events_seen_, events.latest.size());
  for (auto event = events.latest.end() - static_cast<std::ptrdiff_t>(fresh);
       event != events.latest.end(); ++event) {
    if (event->kind == PortEvent::Kind::Lost) {
      ++counters_.ports[static_cast<std::size_t>(event->number - 1)].lost_total;
    }
  }
  events_seen_ = events.raised;
  // The checks of a job count on after it ended: a new job's checks start from the sum of those
  // before, so that the totals only grow.
  if (model.checks.JobsStarted() != checks_job_seen_) {
    checks_job_seen_ = model.checks.JobsStarted();
    checked_before_ += checked_now_;
    failed_before_ += failed_now_;
  }
  checked_now_ = model.checks.Checked();
  failed_now_ = model.checks.Failed();
  counters_.checks_total = checked_before_ + checked_now_;
  counters_.check_failures_total = failed_before_ + failed_now_;
  if (job_succeeded) {
    counters_.last_job_end_seconds = static_cast<double>(model.clock->UtcMilliseconds()) / 1000;
    counters_.last_job_success = *job_succeeded;
  }
  counters_.jobs_completed_total = model.job.jobs_completed;

  auto snapshot = std::make_shared<RigSnapshot>(counters_);
  const RunningJob& job = model.job;
  snapshot->job_running = model.timers.step_enabled;
  // The running job counts as the next one.
  snapshot->job_number = job.jobs_completed + (snapshot->job_running ? 1 : 0);
  if (snapshot->job_running) {
    snapshot->step = std::int64_t{job.step_count} + 1;
    snapshot->steps = StepsOfPass(job);
    snapshot->pass = std::int64_t{job.pass_count} + 1;
    // The typed repeat count plus one.
    snapshot->passes = std::int64_t{TextToInt(model.typed.repeat_count)} + 1;
  }
  snapshot->job_checked = model.checks.Checked();
  snapshot->job_failed = model.checks.Failed();
  for (const PortSlot& slot : model.ports.slots) {
    WatchedPort& port = snapshot->ports[static_cast<std::size_t>(slot.number - 1)];
    port.device = slot.device;
    port.settings = slot.settings.text();
    port.state = StateOf(model, slot);
    port.description = descriptions[static_cast<std::size_t>(slot.number - 1)];
    port.available = slot.IsAvailable();
    port.traffic = slot.traffic;
  }
  const LineList& records = model.records.lines;
  // The last kLatestRecords lines, each cut to kRecordKept characters.
  const std::size_t first = records.Count() > kLatestRecords ? records.Count() - kLatestRecords : 0;
  for (std::size_t i = first; i < records.Count(); ++i) {
    snapshot->latest_records.push_back(records.WholeLine(i).substr(0, kRecordKept));
  }
  // A reader holds its own pointer, so a later Publish never changes a snapshot already handed
  // out.
  std::lock_guard lock(mutex_);
  latest_ = std::move(snapshot);
}

std::shared_ptr<const RigSnapshot> RigWatch::Latest() const {
  std::lock_guard lock(mutex_);
  if (latest_) return latest_;
  // Before any snapshot was published, the counters alone.
  return std::make_shared<RigSnapshot>(counters_);
}

}  // namespace tamarind
