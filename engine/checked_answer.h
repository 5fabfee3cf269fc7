#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/verdict_file.h"

namespace tamarind {

// The most of one checked answer that the verdict file and the reports hold: enough to see what
// a device said, while a job of thousands of checks against devices that answer megabytes keeps
// its reports to a few bytes per check plus this for each failure.
inline constexpr std::size_t kReportAnswerBytes = 64 * 1024;

// One checked answer of a job, as the reports beside the verdict file need it.
struct CheckedAnswer {
  int port = 0;          // 1 … 30
  std::string sent;      // the job line as written ("COM1,ATZ<0d>")
  std::string expected;  // its expectation lines as written, joined by one space
  // The bytes read, as they came from the port, for a check that did not pass (a report shows
  // the answer of a failure only), and at most kReportAnswerBytes of them.
  std::string answer;
  std::size_t answer_length = 0;  // of the whole answer read, however much of it is kept
  std::int64_t step = 0;          // counted from 1
  std::int64_t pass = 0;          // counted from 1
  CheckVerdict verdict = CheckVerdict::Pass;
  // From the moment the line was written to the moment its answer was read; nothing when it was
  // not written.
  std::optional<std::int64_t> write_to_read_ms;
  // The texts of its "#until" lines as written, joined by " or " ("" without any), and the
  // send interval the answer had to reach one of them in.
  std::string until;
  std::int64_t step_timeout_ms = 0;
};

}  // namespace tamarind
