#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/model.h"

namespace tamarind {

// Which of the model's records (model.Me1) a window's Me1 already shows, so that a tick appends
// only the new ones instead of setting the whole text again. Told by the model's counters of
// records added and clears, without comparing any line: Me1 keeps only the latest records of a
// job, so neither its count nor its last line says what is new. A window whose control also
// drops its oldest lines beyond kRecordsShownAtMost then holds exactly what Me1 holds. Holds no
// control, only the counters seen last.
class RecordsShown {
 public:
  struct Update {
    bool clear = false;         // empty the control first
    std::size_t first_new = 0;  // then append lines first_new … model.Me1.Count() - 1
  };

  // What to do to show `model.Me1`; from then on its records count as shown.
  Update Take(const Model& model);

 private:
  std::uint64_t added_ = 0;
  std::uint64_t cleared_ = 0;
};

}  // namespace tamarind
