#include "engine/records_box.h"

namespace tamarind {

void ShowRecords(Model& model, std::string_view lines) {
  if (lines.empty()) return;  // no record: a record is never empty
  const std::size_t before = model.Me1.Count();
  model.Me1.Append(lines);
  model.records_added += model.Me1.Count() - before;
  while (model.Me1.Count() > kRecordsShownAtMost) model.Me1.Remove(0);
}

void ClearRecords(Model& model) {
  model.Me1.Clear();
  ++model.records_cleared;
}

}  // namespace tamarind
