#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/line_list.h"

namespace tamarind {

// The records box keeps the latest this many records of the running job; the receive log keeps
// them all. A job of hours would otherwise hold every record it ever showed.
inline constexpr std::size_t kRecordsShownAtMost = 10'000;

// The latest records of the current job, as the records box shows them, and what has happened to
// them, so that a front end brings its box up to date without comparing lines: records added
// since the program started (the oldest may have left `lines` since), and clears.
struct JobRecords {
  LineList lines;
  std::uint64_t added = 0;
  std::uint64_t cleared = 0;
};

// Adds a step's records in one append: `lines` holds them joined by CR LF, without a final one.
// The oldest records go once more than kRecordsShownAtMost are kept.
void ShowRecords(JobRecords& records, std::string_view lines);

// Empties the records for a new job.
void ClearRecords(JobRecords& records);

}  // namespace tamarind
