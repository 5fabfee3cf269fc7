/*
 * Builds the verdict file's CSV rows: every row goes through CsvRow, which quotes each field and
 * ends the row with CR LF, and check and summary rows both fill all eleven header columns, leaving
 * the unused ones empty.
 */
#include "engine/verdict_file.h"

namespace tamarind {

std::string_view VerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Pass:
      return "PASS";
    case CheckVerdict::Fail:
      return "FAIL";
    case CheckVerdict::NotSent:
      return "NOT SENT";
    case CheckVerdict::Timeout:
      return "TIMEOUT";
  }
  // Reached only for a value outside the four enumerators; such a value is written as FAIL.
  return "FAIL";
}

std::string CsvRow(std::initializer_list<std::string_view> fields) {
  std::string row;
  for (const std::string_view field : fields) {
    if (!row.empty()) row += ',';
    row += '"';
    for (const char c : field) {
      // A quote is written twice, so the field say "hi" becomes "say ""hi""".
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  row += "\r\n";
  return row;
}

std::string VerdictHeaderRow() {
  return CsvRow({"row", "pass", "step", "port", "sent", "expected", "answer", "verdict", "checked",
                 "passed", "failed"});
}

std::string CheckRow(std::int64_t pass, std::int64_t step, std::string_view port,
                     std::string_view sent, std::string_view expected, std::string_view answer,
                     CheckVerdict verdict) {
  return CsvRow({"check", std::to_string(pass), std::to_string(step), port, sent, expected, answer,
                 VerdictName(verdict), "", "", ""});
}

std::string SummaryRow(std::string_view kind, std::string_view port, std::int64_t checked,
                       std::int64_t passed) {
  // PASS only when nothing failed: checked 5, passed 5 gives PASS; checked 5, passed 3 gives FAIL
  // with failed 2.
  const std::int64_t failed = checked - passed;
  return CsvRow({kind, "", "", port, "", "", "",
                 VerdictName(failed == 0 ? CheckVerdict::Pass : CheckVerdict::Fail),
                 std::to_string(checked), std::to_string(passed), std::to_string(failed)});
}

}  // namespace tamarind
