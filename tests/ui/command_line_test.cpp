/*
 * Checks ParseCommandLine, which turns the argument list into options plus one error text, and
 * ExitStatusAfterJob, which picks the exit code from a model once a job is over. Each table row
 * feeds in one argument list or one model state and compares every field it names.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamarind {
namespace {

struct ArgumentsRow {
  const char* name;
  std::vector<std::string> arguments;
  bool exit_after_job;
  std::string junit_path;
  std::string records_path;
  std::string error;
};

// Options earlier in the list stay set even when a later argument is unknown. A value may follow
// its option as the next argument or come after =, and the next argument is taken as the value
// even when it looks like an option, so --records --junit names the file --junit.
TEST(CommandLine, KnowsItsOptionsAndNamesAnyOtherArgument) {
  // An empty value after = is an error just like a missing one, and an option name must match
  // whole, so --junitx=a.xml is unknown.
  const ArgumentsRow rows[] = {
      {"none", {}, false, "", "", ""},
      {"exit after job", {"--exit-after-job"}, true, "", "", ""},
      {"given twice", {"--exit-after-job", "--exit-after-job"}, true, "", "", ""},
      {"misspelt", {"--exit-after-jobs"}, false, "", "", "unknown argument: --exit-after-jobs"},
      {"a stray word after it",
       {"--exit-after-job", "TxData.txt"},
       true,
       "",
       "",
       "unknown argument: TxData.txt"},
      {"both reports, value apart and after =",
       {"--junit", "out/report.xml", "--records=records.jsonl", "--exit-after-job"},
       true,
       "out/report.xml",
       "records.jsonl",
       ""},
      {"a report named like an option", {"--records", "--junit"}, false, "", "--junit", ""},
      {"the last of two counts", {"--junit=a.xml", "--junit=b.xml"}, false, "b.xml", "", ""},
      {"no file name at the end", {"--junit"}, false, "", "", "--junit needs a file name"},
      {"an empty file name", {"--records="}, false, "", "", "--records needs a file name"},
      {"a prefix of an option",
       {"--junitx=a.xml"},
       false,
       "",
       "",
       "unknown argument: --junitx=a.xml"},
  };
  for (const ArgumentsRow& row : rows) {
    const ParsedCommandLine parsed = ParseCommandLine(row.arguments);
    EXPECT_EQ(parsed.options.exit_after_job, row.exit_after_job) << row.name;
    EXPECT_EQ(parsed.options.junit_path, row.junit_path) << row.name;
    EXPECT_EQ(parsed.options.records_path, row.records_path) << row.name;
    EXPECT_EQ(parsed.error, row.error) << row.name;
  }
  // --help is checked only for being set.
  EXPECT_TRUE(ParseCommandLine({"--help"}).options.help);
}

struct StatusRow {
  const char* name;
  std::int64_t jobs_completed;
  bool reached_a_device;
  const char* answer;  // to the one checked line, "#expect OK"
  int status;
};

TEST(CommandLine, TheExitStatusAfterAJobSaysWhetherItsChecksPassedOrItCouldNotRun) {
  const StatusRow rows[] = {
      {"checks passed", 1, true, "OK", kExitChecksPassed},
      {"a check failed", 1, true, "ERROR", kExitCheckFailed},
      {"no check", 1, true, nullptr, kExitChecksPassed},
      {"no line reached a device", 1, false, nullptr, kExitJobNotRun},
      {"stopped before the job ended", 0, true, "OK", kExitJobNotRun},
  };
  for (const StatusRow& row : rows) {
    Model model;
    LineList job;
    job.SetText("COM1,AT\r\n#expect OK");
    model.checks.Start(job);
    // Without an answer the check is never decided, which still counts as passed when a device was
    // reached.
    if (row.answer != nullptr) model.checks.Check(1, "COM1,AT", row.answer, 1, 1);
    // A completed job is needed: with none completed, even a passing check gives kExitJobNotRun,
    // and so does a job that reached no device.
    model.job.jobs_completed = row.jobs_completed;
    model.job.last_job_reached_a_device = row.reached_a_device;
    EXPECT_EQ(ExitStatusAfterJob(model), row.status) << row.name;
  }
}

struct OperatorOptionsRow {
  const char* name;
  std::vector<std::string> arguments;
  bool check;
  bool json;
  bool version;
  std::int64_t wait_limit_seconds;
  std::string error;
};

TEST(CommandLine, KnowsTheDryRunTheVersionAndTheWaitLimit) {
  // The limit runs from 1 to 31536000 seconds, which is 365 days of 86400 seconds. Zero, negative,
  // non-numeric and missing values, and a 20-digit value beyond the 64-bit range, all give this
  // one message and leave the limit at 0.
  const std::string bad_limit = "--wait-limit needs a number of seconds from 1 to 31536000";
  // --json alone is an error, since it only goes with --check.
  const OperatorOptionsRow rows[] = {
      {"the dry run", {"--check"}, true, false, false, 0, ""},
      {"as JSON", {"--json", "--check"}, true, true, false, 0, ""},
      {"JSON alone", {"--json"}, false, true, false, 0, "--json goes with --check"},
      {"the version", {"--version"}, false, false, true, 0, ""},
      {"a wait limit", {"--exit-after-job", "--wait-limit", "60"}, false, false, false, 60, ""},
      {"after =", {"--wait-limit=1"}, false, false, false, 1, ""},
      {"a year", {"--wait-limit", "31536000"}, false, false, false, 31536000, ""},
      {"more than a year", {"--wait-limit", "31536001"}, false, false, false, 0, bad_limit},
      {"zero", {"--wait-limit", "0"}, false, false, false, 0, bad_limit},
      {"negative", {"--wait-limit", "-5"}, false, false, false, 0, bad_limit},
      {"not a number", {"--wait-limit", "1m"}, false, false, false, 0, bad_limit},
      {"missing", {"--wait-limit"}, false, false, false, 0, bad_limit},
      {"far too long", {"--wait-limit", "99999999999999999999"}, false, false, false, 0, bad_limit},
  };
  for (const OperatorOptionsRow& row : rows) {
    const ParsedCommandLine parsed = ParseCommandLine(row.arguments);
    EXPECT_EQ(parsed.options.check, row.check) << row.name;
    EXPECT_EQ(parsed.options.json, row.json) << row.name;
    EXPECT_EQ(parsed.options.version, row.version) << row.name;
    EXPECT_EQ(parsed.options.wait_limit_seconds, row.wait_limit_seconds) << row.name;
    EXPECT_EQ(parsed.error, row.error) << row.name;
  }
}

}  // namespace
}  // namespace tamarind
