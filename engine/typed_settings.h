#pragma once

#include <string>

namespace tamarind {

// The send interval and the repeat count as the user typed them: texts, kept whole in the settings
// file, and read into numbers only when a job starts or a pass ends.
struct TypedSettings {
  std::string send_interval = "500";   // milliseconds
  std::string repeat_count = "0";      // passes after the first
  bool send_interval_editable = true;  // not while a job runs
};

}  // namespace tamarind
