#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"

namespace tamarind {

// The program's command line, the same for every front end (the windows and the runner without
// one). Without arguments it polls for jobs until it is closed; with --exit-after-job it runs one
// job and then closes, for unattended rigs. --junit and --records name reports written beside
// the receive log. --check looks at what a job would do and sends nothing; --version says which
// build this is.

struct ProgramOptions {
  bool exit_after_job = false;
  bool help = false;
  std::string junit_path;    // --junit PATH: each checked job's JUnit report; "" for none
  std::string records_path;  // --records PATH: the records as JSON Lines; "" for none
  bool version = false;
  bool check = false;  // --check: the dry run, then exit
  bool json = false;   // --json, with --check: the dry run as one JSON document
  // --wait-limit SECONDS: end with kExitJobNotRun when no job was taken by then; 0 for no limit.
  std::int64_t wait_limit_seconds = 0;
  std::string listen = "";  // --listen ADDRESS:PORT: serve the rig's status there; "" for none
};

inline constexpr std::int64_t kLongestWaitLimitSeconds = 31536000;  // a year

struct ParsedCommandLine {
  ProgramOptions options;
  std::string error;  // which argument is wrong, "" when they are all good
};

// Reads the arguments after the program name (the window toolkit's own already taken out). An
// option with a value takes it as the next argument or after "=" ("--junit report.xml",
// "--junit=report.xml"); given twice, the last one counts.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// For --help and after a wrong argument, naming the program as it is called.
std::string UsageText(std::string_view program = "tamarind");

// The program's exit statuses, for every front end.
inline constexpr int kExitChecksPassed = 0;  // every check passed, or there was none
inline constexpr int kExitCheckFailed = 1;
inline constexpr int kExitJobNotRun = 2;  // and for a wrong argument
// The job ran but its file could not be emptied: the program that wrote it is never told.
inline constexpr int kExitHandOffFailed = 2;
// Without --exit-after-job: the program ended without saving the settings (the save failed).
inline constexpr int kExitSettingsNotSaved = 3;

// The status to exit with once the program closes after --exit-after-job: kExitJobNotRun when no
// job completed (the program was stopped first) or the job reached no device (every port it
// addressed was unavailable, none of its lines was sent), kExitHandOffFailed when its file could
// not be emptied or its writer still held it open at the job's end, else by the job's checks.
int ExitStatusAfterJob(const Model& model);

}  // namespace tamarind
