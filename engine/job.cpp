#include "engine/job.h"

#include <bitset>

#include "engine/expectations.h"
#include "engine/port_markers.h"

namespace tamarind {

bool LoadJob(RunningJob& job) {
  return job.file.Take(job.as_loaded);
}

void DistributeJob(RunningJob& job) {
  // The queues let go of the last pass's lines before the pass source changes under them.
  for (PortQueue& queue : job.queues) queue.Clear();
  job.pass_source.CopyFrom(job.as_loaded);
  const std::size_t count = job.pass_source.Count();
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& line = job.pass_source.WholeLine(index);
    // An expectation line is never sent, even when it holds a marker (it is refused then).
    if (IsExpectationLine(line)) continue;
    const std::bitset<kPortCount + 1> marked = PortsMarkedIn(line);
    if (marked.none()) continue;
    for (int number = 1; number <= kPortCount; ++number) {
      if (marked.test(static_cast<std::size_t>(number)))
        job.Queue(number).Share(job.pass_source, index);
    }
  }
}

bool AllQueuesEmpty(const RunningJob& job) {
  for (const PortQueue& queue : job.queues) {
    if (!queue.Empty()) return false;
  }
  return true;
}

}  // namespace tamarind
