#include "engine/job.h"

#include <bitset>

#include "engine/expectations.h"
#include "engine/port_markers.h"

namespace tamarind {

void LoadJob(Model& model) {
  model.job_file.Take(model.job_buffer);
}

void DistributeJob(Model& model) {
  model.job_working_copy.CopyFrom(model.job_buffer);
  for (PortSlot& slot : model.slots) slot.queue.Clear();
  const std::size_t count = model.job_working_copy.Count();
  for (std::size_t index = 0; index < count; ++index) {
    const std::string& line = model.job_working_copy.WholeLine(index);
    // An expectation line is never sent, even when it holds a marker (it is refused then).
    if (IsExpectationLine(line)) continue;
    const std::bitset<kPortCount + 1> marked = PortsMarkedIn(line);
    if (marked.none()) continue;
    for (int number = 1; number <= kPortCount; ++number) {
      if (marked.test(static_cast<std::size_t>(number))) model.Slot(number).queue.Append(line);
    }
  }
}

bool AllQueuesEmpty(const Model& model) {
  for (const PortSlot& slot : model.slots) {
    if (!slot.queue.Empty()) return false;
  }
  return true;
}

}  // namespace tamarind
