#include "engine/records_box.h"

namespace tamarind {

void ShowRecords(JobRecords& records, std::string_view lines) {
  if (lines.empty()) return;  // no record: a record is never empty
  const std::size_t before = records.lines.Count();
  records.lines.Append(lines);
  records.added += records.lines.Count() - before;
  while (records.lines.Count() > kRecordsShownAtMost) records.lines.Remove(0);
}

void ClearRecords(JobRecords& records) {
  records.lines.Clear();
  ++records.cleared;
}

}  // namespace tamarind
