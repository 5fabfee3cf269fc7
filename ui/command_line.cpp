/*
 * Turns the argument list into ProgramOptions and stops at the first wrong argument, naming it in
 * error; it also holds the usage text and the exit status for --exit-after-job. Flags set
 * booleans, --wait-limit goes through WaitLimitSeconds, and the file-name options go through the
 * kPathOptions table, whose member pointers say which string field receives the value. After the
 * loop, --json is refused without --check, whatever order the two were given in.
 */
#include "ui/command_line.h"

#include <optional>

#include "ui/status_server.h"

namespace tamarind {

namespace {

// The options that take a file name, and where it goes.
struct PathOption {
  std::string_view name;
  // A pointer to the ProgramOptions string field the value is stored in, applied with .* below.
  std::string ProgramOptions::*path;
};
constexpr PathOption kPathOptions[] = {
    {"--junit", &ProgramOptions::junit_path},
    {"--records", &ProgramOptions::records_path},
    {"--listen", &ProgramOptions::listen},
};

// "60" → 60; 0 for anything but a whole number of seconds within the limit.
std::int64_t WaitLimitSeconds(const std::string& text) {
  // At most nine digits keeps the running total far inside int64 before it is compared with the
  // limit.
  if (text.empty() || text.size() > 9) return 0;
  std::int64_t seconds = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return 0;
    seconds = seconds * 10 + (digit - '0');
  }
  // "60" gives 60; "31536001", one second past the limit, gives 0, as "0" and "1x" do.
  return seconds <= kLongestWaitLimitSeconds ? seconds : 0;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // The loop stops at the first error, so later arguments are not looked at.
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
    if (argument == "--version") {
      parsed.options.version = true;
      continue;
    }
    if (argument == "--check") {
      parsed.options.check = true;
      continue;
    }
    if (argument == "--json") {
      parsed.options.json = true;
      continue;
    }
    if (argument == "--wait-limit" || argument.starts_with("--wait-limit=")) {
      std::optional<std::string> value;
      // "--wait-limit=" takes the text after "="; an empty value gives 0 and so the error.
      if (argument != "--wait-limit") {
        value = argument.substr(std::string_view("--wait-limit=").size());
      } else if (at + 1 < arguments.size()) {
        // The next argument is taken as the value even when it starts with "--".
        value = arguments[++at];
      }
      parsed.options.wait_limit_seconds = value ? WaitLimitSeconds(*value) : 0;
      if (parsed.options.wait_limit_seconds == 0) {
        parsed.error = "--wait-limit needs a number of seconds from 1 to " +
                       std::to_string(kLongestWaitLimitSeconds);
      }
      continue;
    }
    const PathOption* option = nullptr;
    std::optional<std::string> value;
    // The candidates are checked one by one, so "--junit" and "--junit=x" both find the --junit
    // entry; a bare name with no argument after it leaves value empty.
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
    } else if (option->path == &ProgramOptions::listen && (!value || !ParseListenAddress(*value))) {
      parsed.error = "--listen needs ADDRESS:PORT (:PORT for 127.0.0.1, [::1]:PORT for IPv6)";
    } else if (!value || value->empty()) {
      parsed.error = std::string(option->name) + " needs a file name";
    } else {
      // Each repeat overwrites the field, so the last value given counts.
      parsed.options.*option->path = *value;
    }
  }
  // Checked after the loop so "--json --check" is accepted too.
  if (parsed.error.empty() && parsed.options.json && !parsed.options.check) {
    parsed.error = "--json goes with --check";
  }
  return parsed;
}

std::string UsageText(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--exit-after-job] [--wait-limit SECONDS] [--junit PATH] [--records PATH]\n"
         "       [--listen ADDRESS:PORT]\n"
         "       " +
         std::string(program) +
         " --check [--json]\n"
         "       " +
         std::string(program) +
         " --version\n"
         "Runs the jobs of TxData.txt in the working folder on COM1 … COM30.\n"
         "  --exit-after-job  run one job, then close; exit status 0 when every check passed or\n"
         "                    there was none, 1 when a check failed, 2 when the job could not run\n"
         "                    or its file could not be emptied\n"
         "  --wait-limit SECONDS  end with status 2 when no job was taken by then\n"
         "  --check           say what the job in TxData.txt would do, sending nothing: each\n"
         "                    port, the lines and checks it would get, the lines and checks that\n"
         "                    cannot be made and why, the expected duration; exit status 0 when\n"
         "                    every line and check can be sent, 1 when some cannot, 2 when there\n"
         "                    is no job\n"
         "  --json            with --check: the same as one JSON document\n"
         "  --junit PATH      after each job with checks, write them to PATH as a JUnit XML "
         "report\n"
         "  --records PATH    append every record to PATH as a JSON object a line, with UTC times\n"
         "                    in milliseconds and the bytes in base64\n"
         "  --version         the version and the commit it was built from\n"
         "  --listen ADDRESS:PORT  serve the rig's status read-only over HTTP: /metrics for\n"
         "                    Prometheus, /status as JSON, / as a page; :PORT is 127.0.0.1\n"
         "  --help            this text\n"
         "Without --exit-after-job the exit status is 0, or 3 when the settings could not be "
         "saved\n"
         "at the close.\n";
}

int ExitStatusAfterJob(const Model& model) {
  // Not running is decided first: a job that reached no device gives 2 even when it has failed
  // checks.
  if (model.job.jobs_completed == 0 || !model.job.last_job_reached_a_device) return kExitJobNotRun;
  // A file its writer still held was not emptied: whoever waits for the empty file would wait on.
  if (model.job.file.HandOffFailed() || model.job.file.EmptyingWaitsForWriter()) {
    return kExitHandOffFailed;
  }
  return model.checks.Failed() > 0 ? kExitCheckFailed : kExitChecksPassed;
}

}  // namespace tamarind
