#include "ui/records_shown.h"

namespace tamarind {

RecordsShown::Update RecordsShown::Take(const Model& model) {
  const std::size_t count = model.Me1.Count();
  const std::uint64_t added = model.records_added - added_;
  Update update;
  // A new job, or more new records than Me1 keeps: the control shows Me1 afresh.
  update.clear = model.records_cleared != cleared_ || added > count;
  update.first_new = update.clear ? 0 : count - static_cast<std::size_t>(added);
  added_ = model.records_added;
  cleared_ = model.records_cleared;
  return update;
}

}  // namespace tamarind
