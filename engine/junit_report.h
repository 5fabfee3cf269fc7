#pragma once

#include <string>
#include <vector>

#include "base/outcome.h"
#include "engine/checked_answer.h"

namespace tamarind {

// The checks of a job as a JUnit XML report, for CI systems: the elements and attributes those
// systems read, nothing more.
//
//   <testsuites name="tamarind" tests= failures= errors= skipped= time=>
//     <testsuite name="COM2" tests= failures= errors= skipped= time=>   one per port with checks
//       <testcase name="COM2,HELLO<0d> (step 2, pass 1)" classname="COM2" time=>
//         <failure message= type="FAIL">sent, expected, answer</failure>     unless it passed
//
// The ports in ascending order, each port's checks in the order recorded. `tests` and `failures`
// are the verdict file's counts (checked, failed; NOT SENT counts as failed, with its own failure
// type); errors and skipped are always 0. Times are seconds with three decimals: a check's is the
// time from writing its line to reading the answer, a suite's the sum of its checks'. Texts keep
// the job's and the answers' escape notation; bytes that are no UTF-8 character are escaped too,
// so that the document is always well-formed.
std::string JUnitReportText(const std::vector<CheckedAnswer>& checks);

// Writes the report to `path` whole: to a temporary file beside it, then renamed, so that a reader
// never sees a partial report. When that fails, `path` is left as it was and the outcome says why.
Outcome WriteJUnitReport(const std::string& path, const std::vector<CheckedAnswer>& checks);

}  // namespace tamarind
