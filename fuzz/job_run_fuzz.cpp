// Runs whole jobs from arbitrary job files through the two timers, with a hand-driven clock and
// ports that lead to no device: every job starts, takes one due step per line of its longest
// queue and pass, records one line for every line taken off an available port's queue, and ends
// with the job file emptied and no port held; a job with expectation lines leaves a verdict file
// of no more checks than lines taken (a checked line of a port that cannot take it is checked as
// not sent, with no record), one without leaves none.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/line_list.h"
#include "base/text_to_int.h"
#include "engine/job.h"
#include "engine/model.h"
#include "engine/receive_log.h"
#include "engine/run_control.h"
#include "engine/verdict_file.h"
#include "testing/fake_clock.h"
#include "testing/occurrences.h"
#include "testing/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tamarind::testing::ReadFile;
  static tamarind::testing::ScratchDir scratch;
  static const tamarind::PortMap no_devices = tamarind::PortMap::Parse(tamarind::PortMapText({}));
  FuzzedDataProvider input(data, size);

  tamarind::testing::FakeClock clock;
  clock.now = input.ConsumeIntegral<std::uint32_t>();  // wherever the tick count happens to be
  tamarind::Model model;
  model.clock = &clock;
  model.ports.context.map = no_devices;
  const auto available = input.ConsumeIntegral<std::uint32_t>();
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    if (available & (1u << (number - 1))) {
      model.ports.Slot(number).availability = tamarind::Availability::Available;
    }
  }
  const int repeat = input.ConsumeIntegralInRange(-1, 2);
  model.typed.repeat_count = std::to_string(repeat);
  model.typed.send_interval = std::to_string(input.ConsumeIntegralInRange(-100, 700));
  const std::int32_t typed_interval = tamarind::TextToInt(model.typed.send_interval);
  tamarind::testing::WriteFile(tamarind::kJobFileName, input.ConsumeRemainingBytesAsString());
  std::remove(tamarind::kReceiveLogFileName);
  std::remove(tamarind::kVerdictFileName);

  // What the distribution gives, before the job uses the queues up.
  tamarind::LoadJob(model.job);
  tamarind::DistributeJob(model.job);
  std::size_t longest = 0;
  std::size_t recorded_per_pass = 0;
  std::size_t taken_per_pass = 0;
  for (const tamarind::PortSlot& slot : model.ports.slots) {
    const std::size_t queued = model.job.Queue(slot.number).Count();
    longest = std::max(longest, queued);
    taken_per_pass += queued;
    if (slot.IsAvailable()) recorded_per_pass += queued;
  }

  tamarind::OnPollTick(model);
  if (longest == 0) {
    if (!model.timers.poll_enabled || model.timers.step_enabled) std::abort();
    return 0;
  }
  if (model.timers.poll_enabled || !model.timers.step_enabled) std::abort();
  if (typed_interval < 200 && model.typed.send_interval != "200") std::abort();

  const std::size_t passes = static_cast<std::size_t>(std::max(repeat, 0)) + 1;
  const std::size_t ticks_per_step = 8;  // more than 700 ms at 100 ms a tick
  std::size_t due_steps = 0;
  for (std::size_t tick = 0;
       tick < passes * longest * ticks_per_step + 1 && model.timers.step_enabled; ++tick) {
    clock.Advance(100);
    const std::int32_t steps_before = model.job.step_count;
    const std::int32_t passes_before = model.job.pass_count;
    tamarind::OnStepTick(model);
    if (model.job.step_count != steps_before || model.job.pass_count != passes_before ||
        !model.timers.step_enabled) {
      ++due_steps;
    }
  }
  if (model.timers.step_enabled || !model.timers.poll_enabled ||
      !model.typed.send_interval_editable)
    std::abort();
  if (due_steps != passes * longest) std::abort();
  if (ReadFile(tamarind::kJobFileName) != "") std::abort();
  for (const tamarind::PortSlot& slot : model.ports.slots) {
    if (!slot.handle.IsNoPort()) std::abort();
  }
  // One record per line taken off an available port's queue, then the empty line of the end.
  const std::string log = ReadFile(tamarind::kReceiveLogFileName);
  if (!log.ends_with("\r\n\r\n") && !(recorded_per_pass == 0 && log == "\r\n")) std::abort();
  if (tamarind::testing::Occurrences(log, "\r\n") != passes * recorded_per_pass + 1) std::abort();
  if (model.records.lines.Count() != passes * recorded_per_pass) std::abort();
  const bool verdicts_written = ReadFile(tamarind::kVerdictFileName) != "<missing>";
  if (verdicts_written != model.checks.Asked()) std::abort();
  std::int64_t checked = 0;
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    checked += model.checks.Port(number).checked;
  }
  if (static_cast<std::size_t>(checked) > passes * taken_per_pass) std::abort();
  return 0;
}
