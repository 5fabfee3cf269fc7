#pragma once

#include <string>
#include <vector>

namespace tamarind::testing {

// Standard readers of the program's reports, run as programs of their own: xmllint for the JUnit
// report (against the schema of what CI systems read, tests/junit_report.xsd) and Python's json
// module for the records stream. What they said and how they ended.
struct ReaderRun {
  int status = -1;     // the exit status; -1 when the reader could not be run
  std::string output;  // its standard output and error together
};

// `program` with `arguments`, each passed as it stands (no shell word splitting).
ReaderRun RunReader(const std::string& program, const std::vector<std::string>& arguments);

// xmllint --noout --schema: status 0 when the file is well-formed and valid.
ReaderRun ValidateJUnitReport(const std::string& path);

// The string value of an XPath 1.0 expression over the file ("string(/testsuites/@tests)",
// "count(//failure)"), without xmllint's line end.
std::string XPathValue(const std::string& path, const std::string& expression);

// tests/records_check.py: every line of the records stream parses as a JSON object, the times
// are ISO 8601 UTC with milliseconds and never go back, and each record matches the receive log's
// record in turn (same line, answer, step and pass; the base64 bytes equal the log's answer
// decoded). Status 0 and "N records" when all holds.
ReaderRun CheckRecordsAgainstLog(const std::string& records_path, const std::string& log_path);

}  // namespace tamarind::testing
