/*
 * Runs outside checkers as programs through popen, joining the program and its arguments into one
 * shell command with each word single-quoted, and collects their combined output and exit status.
 */
#include "testing/report_readers.h"

#include <sys/wait.h>

#include <cstdio>

namespace tamarind::testing {
namespace {

std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // A single quote closes the quoting, adds an escaped quote and opens it again: "it's"
      // becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

ReaderRun RunReader(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = ShellQuoted(program);
  for (const std::string& argument : arguments) command += ' ' + ShellQuoted(argument);
  // stderr joins stdout in the one pipe, so `output` holds both in the order they were written.
  command += " 2>&1";
  ReaderRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If popen fails, the result keeps status -1 and empty output.
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, count);
  }
  const int status = ::pclose(pipe);
  // -1 also when the command ended by a signal, or when pclose itself failed.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ReaderRun ValidateJUnitReport(const std::string& path) {
  return RunReader("xmllint", {"--noout", "--nonet", "--schema", TAMARIND_JUNIT_SCHEMA, path});
}

std::string XPathValue(const std::string& path, const std::string& expression) {
  std::string value = RunReader("xmllint", {"--nonet", "--xpath", expression, path}).output;
  // Only one trailing newline is removed: "3\n" gives "3".
  if (value.ends_with('\n')) value.pop_back();  // xmllint's own line end
  return value;
}

ReaderRun CheckRecordsAgainstLog(const std::string& records_path, const std::string& log_path) {
  return RunReader("python3", {TAMARIND_RECORDS_CHECK, records_path, log_path});
}

}  // namespace tamarind::testing
