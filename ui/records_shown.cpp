#include "ui/records_shown.h"

namespace tamarind {

RecordsShown::Update RecordsShown::Take(const LineList& records) {
  Update update;
  update.clear = records.Count() < count_ || (count_ > 0 && records.WholeLine(count_ - 1) != last_);
  update.first_new = update.clear ? 0 : count_;
  count_ = records.Count();
  last_ = count_ > 0 ? records.WholeLine(count_ - 1) : std::string();
  return update;
}

}  // namespace tamarind
