#pragma once

#include <string_view>

namespace tamarind {

// The status page a person keeps open: one self-contained HTML document (no network but its own
// /status, read once a second), the thirty ports as the window shows them, the job's progress and
// the latest records.
std::string_view StatusPage();

}  // namespace tamarind
