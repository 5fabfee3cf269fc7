#include "engine/records_box.h"

namespace tamarind {

void ShowRecords(JobRecords& records, std::string_view lines) {
  if (lines.empty()) return;  // no record: a record is never empty
  const std::size_t before = records.lines.Count();
  records.lines.Append(lines);
  records.added += records.lines.Count() - before;
  // The lines joined by CR LF, and one more for the last: every record with its line end.
  records.bytes += lines.size() + 2;
  while (records.lines.Count() > kRecordsShownAtMost ||
         (records.bytes > kRecordsShownBytesAtMost && records.lines.Count() > 1)) {
    records.bytes -= records.lines.WholeLine(0).size() + 2;
    records.lines.Remove(0);
  }
}

void ClearRecords(JobRecords& records) {
  records.lines.Clear();
  records.bytes = 0;
  ++records.cleared;
}

}  // namespace tamarind
