#pragma once

#include "base/file_names.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tamarind {

// The verdict file is CSV: every field quoted, a quote inside a field doubled, CR LF after every
// row. The header names eleven columns, and every row has all eleven:
//
//   "row","pass","step","port","sent","expected","answer","verdict","checked","passed","failed"
//
// - "check" rows, one for each checked record in the order recorded: pass, step, port ("COM3"),
//   the line (as in the job), the expectation lines of that job line as written, joined by one
//   space, the answer in escape notation (of a longer answer its first kReportAnswerBytes bytes,
//   then "…", which the notation never writes), and PASS, FAIL, NOT SENT when the line never
//   went out (its port could not be opened, or its device was lost), or TIMEOUT when the answer
//   reached none of the line's "#until" texts within the send interval; the three counts empty.
// - then one "port" row for each port that had checks, COM1 first: the port, PASS or FAIL
//   (FAIL when any of its checks failed or was not sent, which count as failed) and its counts;
//   the other fields empty.
// - last one "job" row: the same for the whole job (PASS also when nothing was checked).

// One row: the fields quoted, then CR LF.
std::string CsvRow(std::initializer_list<std::string_view> fields);

std::string VerdictHeaderRow();

enum class CheckVerdict { Pass, Fail, NotSent, Timeout };

// "PASS", "FAIL", "NOT SENT", "TIMEOUT": the words of the verdict file. A line that never reached
// its device has no answer to check: it is NOT SENT, which counts as failed, never as passed; an
// answer that never ended as its "#until" lines say is TIMEOUT, failed as well.
std::string_view VerdictName(CheckVerdict verdict);

std::string CheckRow(std::int64_t pass, std::int64_t step, std::string_view port,
                     std::string_view sent, std::string_view expected, std::string_view answer,
                     CheckVerdict verdict);

// `kind` is "port" or "job"; `port` is empty for the job.
std::string SummaryRow(std::string_view kind, std::string_view port, std::int64_t checked,
                       std::int64_t passed);

}  // namespace tamarind
