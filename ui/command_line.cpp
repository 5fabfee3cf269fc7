#include "ui/command_line.h"

namespace tamarind {

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  for (const std::string& argument : arguments) {
    if (argument == "--exit-after-job") {
      parsed.options.exit_after_job = true;
    } else if (argument == "--help" || argument == "-h") {
      parsed.options.help = true;
    } else {
      parsed.error = "unknown argument: " + argument;
      break;
    }
  }
  return parsed;
}

std::string UsageText() {
  return "usage: tamarind [--exit-after-job]\n"
         "Runs the jobs of TxData.txt in the working folder on COM1 … COM30.\n"
         "  --exit-after-job  run one job, then close; exit status 0 when every check passed or\n"
         "                    there was none, 1 when a check failed, 2 when the job could not run\n"
         "                    or its file could not be emptied\n"
         "  --help            this text\n";
}

int ExitStatusAfterJob(const Model& model) {
  if (model.job.jobs_completed == 0 || !model.job.last_job_reached_a_device) return kExitJobNotRun;
  if (model.job.file.HandOffFailed()) return kExitHandOffFailed;
  return model.checks.Failed() > 0 ? kExitCheckFailed : kExitChecksPassed;
}

}  // namespace tamarind
