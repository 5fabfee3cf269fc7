#pragma once

#include <cstddef>
#include <string>

#include "base/line_list.h"

namespace tamarind {

// Which of the model's records (model.Me1) a window's Me1 already shows, so that a tick appends
// only the new ones instead of setting the whole text again. The list only grows while a job
// runs and is cleared when the next one starts; a list whose last shown line is no longer there
// counts as cleared, even when it has grown past it again. Holds no control, only a count.
class RecordsShown {
 public:
  struct Update {
    bool clear = false;         // empty the control first
    std::size_t first_new = 0;  // then append lines first_new … records.Count() - 1
  };

  // What to do to show `records`; from then on they count as shown.
  Update Take(const LineList& records);

 private:
  std::size_t count_ = 0;
  std::string last_;  // the last line shown
};

}  // namespace tamarind
