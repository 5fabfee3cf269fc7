#include "ui/command_line.h"

#include <optional>

namespace tamarind {

namespace {

// The options that take a file name, and where it goes.
struct PathOption {
  std::string_view name;
  std::string ProgramOptions::*path;
};
constexpr PathOption kPathOptions[] = {
    {"--junit", &ProgramOptions::junit_path},
    {"--records", &ProgramOptions::records_path},
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  for (std::size_t at = 0; at < arguments.size() && parsed.error.empty(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--exit-after-job") {
      parsed.options.exit_after_job = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.options.help = true;
      continue;
    }
    const PathOption* option = nullptr;
    std::optional<std::string> value;
    for (const PathOption& candidate : kPathOptions) {
      if (argument == candidate.name) {
        option = &candidate;
        if (at + 1 < arguments.size()) value = arguments[++at];
      } else if (argument.starts_with(std::string(candidate.name) + "=")) {
        option = &candidate;
        value = argument.substr(candidate.name.size() + 1);
      }
    }
    if (option == nullptr) {
      parsed.error = "unknown argument: " + argument;
    } else if (!value || value->empty()) {
      parsed.error = std::string(option->name) + " needs a file name";
    } else {
      parsed.options.*option->path = *value;
    }
  }
  return parsed;
}

std::string UsageText(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--exit-after-job] [--junit PATH] [--records PATH]\n"
         "Runs the jobs of TxData.txt in the working folder on COM1 … COM30.\n"
         "  --exit-after-job  run one job, then close; exit status 0 when every check passed or\n"
         "                    there was none, 1 when a check failed, 2 when the job could not run\n"
         "                    or its file could not be emptied\n"
         "  --junit PATH      after each job with checks, write them to PATH as a JUnit XML "
         "report\n"
         "  --records PATH    append every record to PATH as a JSON object a line, with UTC times\n"
         "                    in milliseconds and the bytes in base64\n"
         "  --help            this text\n"
         "Without --exit-after-job the exit status is 0, or 3 when the settings could not be "
         "saved\n"
         "at the close.\n";
}

int ExitStatusAfterJob(const Model& model) {
  if (model.job.jobs_completed == 0 || !model.job.last_job_reached_a_device) return kExitJobNotRun;
  // A file its writer still held was not emptied: whoever waits for the empty file would wait on.
  if (model.job.file.HandOffFailed() || model.job.file.EmptyingWaitsForWriter()) {
    return kExitHandOffFailed;
  }
  return model.checks.Failed() > 0 ? kExitCheckFailed : kExitChecksPassed;
}

}  // namespace tamarind
