#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/line_list.h"

namespace tamarind {

// The records box keeps the latest this many records of the running job; the receive log keeps
// them all. A job of hours would otherwise hold every record it ever showed.
inline constexpr std::size_t kRecordsShownAtMost = 10'000;
// And at most this many bytes of them (each record counted with its line end), so that records
// of long answers cannot fill memory either: an answer is kept up to 4 MiB, which its escapes may
// make four times as long, so the box always has room for the newest such record.
inline constexpr std::size_t kRecordsShownBytesAtMost = std::size_t{32} << 20;

// The latest records of the current job, as the records box shows them, and what has happened to
// them, so that a front end brings its box up to date without comparing lines: records added
// since the program started (the oldest may have left `lines` since), and clears.
struct JobRecords {
  LineList lines;
  std::size_t bytes = 0;  // of `lines`, each with its CR LF
  std::uint64_t added = 0;
  std::uint64_t cleared = 0;
};

// Adds a step's records in one append: `lines` holds them joined by CR LF, without a final one.
// The oldest records go once more than kRecordsShownAtMost, or more than kRecordsShownBytesAtMost
// bytes of them, are kept; the newest record always stays.
void ShowRecords(JobRecords& records, std::string_view lines);

// Empties the records for a new job.
void ClearRecords(JobRecords& records);

}  // namespace tamarind
