// Loads arbitrary bytes as the job file and distributes them: every queue must hold exactly the
// lines, in the job's order, that contain its port's marker as a plain substring, each cut to the
// 4096 bytes a line list reads, except expectation lines ("#expect ", "#expect-not "), which are
// never queued. Reading the job's expectations must not fail on any of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/line_list.h"
#include "engine/expectations.h"
#include "engine/job.h"
#include "engine/model.h"
#include "testing/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tamarind::testing::ScratchDir scratch;
  tamarind::testing::WriteFile(tamarind::kJobFileName,
                               std::string(reinterpret_cast<const char*>(data), size));

  tamarind::Model model;
  tamarind::LoadJob(model.job);
  tamarind::DistributeJob(model.job);

  tamarind::LineList file;
  file.FillFromFile(tamarind::kJobFileName);
  if (!(model.job.as_loaded == file)) std::abort();

  bool any_line = false;
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    const std::string marker = "COM" + std::to_string(number) + ",";
    const tamarind::PortQueue& queue = model.job.Queue(number);
    std::size_t queued = 0;
    for (std::size_t i = 0; i < file.Count(); ++i) {
      const std::string line = file.Line(i);
      // Expectation lines ("#expect", "#expect-not", "#until") are never sent.
      if (line.starts_with("#expect ") || line.starts_with("#expect-not ") ||
          line.starts_with("#until ")) {
        continue;
      }
      if (line.find(marker) == std::string::npos) continue;
      if (queued >= queue.Count() || queue.WholeLine(queued) != line) std::abort();
      ++queued;
    }
    if (queued != queue.Count()) std::abort();
    any_line = any_line || queued > 0;
  }
  if (tamarind::AllQueuesEmpty(model.job) == any_line) std::abort();

  // An expectation applies only to a line some port was sent.
  const tamarind::JobExpectations expectations = tamarind::JobExpectations::Read(file);
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    const auto count = static_cast<std::int64_t>(model.job.Queue(number).Count());
    for (std::int64_t step = 0; step <= count + 1; ++step) {
      const bool sent = step >= 1 && step <= count;
      if (expectations.For(number, step) != nullptr && !sent) std::abort();
    }
  }

  // Every pass is distributed from the same loaded job, so a second distribution changes nothing.
  // The queues share the pass's lines, so what is compared is the lines' bytes.
  const auto lines_of = [&model] {
    std::vector<std::vector<std::string>> queues;
    for (const tamarind::PortQueue& queue : model.job.queues) {
      std::vector<std::string>& lines = queues.emplace_back();
      for (std::size_t i = 0; i < queue.Count(); ++i) lines.push_back(queue.WholeLine(i));
    }
    return queues;
  };
  const std::vector<std::vector<std::string>> first_queues = lines_of();
  tamarind::DistributeJob(model.job);
  if (lines_of() != first_queues) std::abort();
  return 0;
}
