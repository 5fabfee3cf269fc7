#include "ui/records_shown.h"

namespace tamarind {

RecordsShown::Update RecordsShown::Take(const JobRecords& records) {
  const std::size_t count = records.lines.Count();
  const std::uint64_t added = records.added - added_;
  Update update;
  // A new job, or more new records than are kept: the box shows the records afresh.
  update.clear = records.cleared != cleared_ || added > count;
  update.first_new = update.clear ? 0 : count - static_cast<std::size_t>(added);
  added_ = records.added;
  cleared_ = records.cleared;
  return update;
}

}  // namespace tamarind
