#include "engine/job.h"

#include <bitset>

#include "base/file_access.h"
#include "engine/expectations.h"
#include "engine/port_markers.h"

namespace tamarind {

void LoadJob(RunningJob& job) {
  job.as_loaded.Clear();
  // A missing or unreadable job file is simply no job. One that opens but is still held open for
  // writing makes the fill raise, so the writer's half-written job is left for a later poll.
  if (CanOpenForReading(kJobFileName)) job.as_loaded.FillFromFile(kJobFileName);
}

void DistributeJob(RunningJob& job) {
  job.pass_source.CopyFrom(job.as_loaded);
  for (LineList& queue : job.queues) queue.Clear();
  const std::size_t count = job.pass_source.Count();
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& line = job.pass_source.WholeLine(index);
    // An expectation line is never sent, even when it holds a marker (it is refused then).
    if (IsExpectationLine(line)) continue;
    const std::bitset<kPortCount + 1> marked = PortsMarkedIn(line);
    if (marked.none()) continue;
    for (int number = 1; number <= kPortCount; ++number) {
      if (marked.test(static_cast<std::size_t>(number))) job.Queue(number).Append(line);
    }
  }
}

bool AllQueuesEmpty(const RunningJob& job) {
  for (const LineList& queue : job.queues) {
    if (!queue.Empty()) return false;
  }
  return true;
}

}  // namespace tamarind
