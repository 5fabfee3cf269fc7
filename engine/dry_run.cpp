#include "engine/dry_run.h"

#include <algorithm>
#include <bitset>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/file_access.h"
#include "base/file_error.h"
#include "base/file_names.h"
#include "base/text_to_int.h"
#include "engine/expectations.h"
#include "engine/port_markers.h"
#include "engine/run_control.h"
#include "engine/settings_file.h"
#include "engine/startup_and_close.h"

namespace tamarind {
namespace {

bool FileMissing(const char* file_name) {
  std::error_code error;
  return std::filesystem::symlink_status(file_name, error).type() ==
         std::filesystem::file_type::not_found;
}

// Reads the settings as the start-up does; false, with why, when a file that is there cannot be
// read (a job would wait for it).
bool ReadSettings(Model& model, DryRun& dry_run) {
  const auto unread = [&dry_run] {
    dry_run.settings_read = false;
    dry_run.settings_why_not = ReadFileDenyingWriters(kSettingsFileName).why_not;
    return false;
  };
  if (!FileMissing(kSettingsFileName) && !CanOpenForReading(kSettingsFileName)) return unread();
  try {
    LoadSettings(model.ports, model.typed);
  } catch (const FileError&) {
    return unread();
  }
  return true;
}

// Reads the job file as a poll does, without taking it.
DryRunJob ReadJob(LineList& job, std::string& why_not) {
  if (FileMissing(kJobFileName)) {
    why_not = "no such file";
    return DryRunJob::Missing;
  }
  const auto unreadable = [&why_not] {
    why_not = ReadFileDenyingWriters(kJobFileName).why_not;
    if (why_not.empty()) why_not = "cannot be opened";
    return DryRunJob::Unreadable;
  };
  if (!CanOpenForReading(kJobFileName)) return unreadable();
  try {
    job.FillFromFile(kJobFileName);
  } catch (const FileError&) {
    return unreadable();
  }
  return DryRunJob::Found;
}

// How long the job's steps take, as the step timer runs them.
void Timing(const TypedSettings& typed, DryRun& dry_run) {
  dry_run.interval_ms = std::max(TextToInt(typed.send_interval), kMinimumIntervalMs);
  // A step goes out at the first tick of the step timer after the interval has passed.
  dry_run.step_period_ms = (dry_run.interval_ms / kStepPeriodMs + 1) * kStepPeriodMs;
  dry_run.passes = std::max<std::int64_t>(1, std::int64_t{TextToInt(typed.repeat_count)} + 1);
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t pass_ms = dry_run.steps * dry_run.step_period_ms;
  dry_run.duration_ms = dry_run.passes > kMost / std::max<std::int64_t>(1, pass_ms)
                            ? kMost
                            : pass_ms * dry_run.passes;
}

}  // namespace

bool PortCanTakeLines(const PortSlot& slot) {
  return slot.IsAvailable() && slot.settings.IsUnderstood();
}

DryRun RunDryRun(Model& model) {
  DryRun dry_run;
  // No port is probed before the settings are read, as at start-up: the probe would say nothing
  // true of the job.
  if (ReadSettings(model, dry_run)) ProbePorts(model);

  LineList job;
  dry_run.job = ReadJob(job, dry_run.job_why_not);
  if (dry_run.job != DryRunJob::Found) {
    Timing(model.typed, dry_run);
    return dry_run;
  }
  const JobExpectations expectations = JobExpectations::Read(job);
  dry_run.ignored_expectations = expectations.Problems();
  dry_run.checks_not_made = static_cast<std::int64_t>(dry_run.ignored_expectations.size());

  // The lines each port's queue gets, in the file's order, as DistributeJob fills them.
  for (std::size_t index = 0; index < job.Count(); ++index) {
    const std::string& line = job.WholeLine(index);
    if (IsExpectationLine(line)) continue;
    const std::bitset<kPortCount + 1> marked = PortsMarkedIn(line);
    for (int number = 1; number <= kPortCount; ++number) {
      if (!marked.test(static_cast<std::size_t>(number))) continue;
      DryRunPort& port = dry_run.Port(number);
      const std::int64_t step = ++port.lines;
      const std::vector<Expectation>* checks = expectations.For(number, step);
      if (checks != nullptr) ++port.checked_lines;
      if (dry_run.settings_read && PortCanTakeLines(model.ports.Slot(number))) continue;
      ++dry_run.lines_not_sent;
      if (checks != nullptr) ++dry_run.checks_not_made;
      if (dry_run.not_sent.size() >= DryRun::kLinesListedAtMost) continue;
      DryRunLine& listed = dry_run.not_sent.emplace_back();
      listed.line_number = index + 1;
      listed.port = number;
      listed.text = job.Line(index);
      if (checks == nullptr) continue;
      for (const Expectation& check : *checks) listed.checks.push_back(check.written);
    }
  }
  for (const DryRunPort& port : dry_run.ports) dry_run.steps = std::max(dry_run.steps, port.lines);
  if (dry_run.steps == 0) {
    dry_run.job = DryRunJob::NoPortLines;
    dry_run.checks_not_made = 0;
    dry_run.ignored_expectations.clear();
  }
  Timing(model.typed, dry_run);
  return dry_run;
}

}  // namespace tamarind
