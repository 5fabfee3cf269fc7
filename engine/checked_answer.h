#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/verdict_file.h"

namespace tamarind {

// One checked answer of a job, as the reports beside the verdict file need it.
struct CheckedAnswer {
  int port = 0;           // 1 … 30
  std::string sent;       // the job line as written ("COM1,ATZ<0d>")
  std::string expected;   // its expectation lines as written, joined by one space
  std::string answer;     // the bytes read, as they came from the port
  std::int64_t step = 0;  // counted from 1
  std::int64_t pass = 0;  // counted from 1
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
