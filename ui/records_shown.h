#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records_box.h"

namespace tamarind {

// Which of the job's records a front end's records box already shows, so that a tick appends
// only the new ones instead of setting the whole text again. Told by the records' counters of
// records added and clears, without comparing any line: the records keep only the latest of a
// job, so neither their count nor their last line says what is new. A box that also drops its
// oldest lines beyond kRecordsShownAtMost then holds exactly what the records hold. Holds no
// control, only the counters seen last.
class RecordsShown {
 public:
  struct Update {
    bool clear = false;         // empty the control first
    std::size_t first_new = 0;  // then append lines first_new … records.lines.Count() - 1
  };

  // What to do to show `records`; from then on they count as shown.
  Update Take(const JobRecords& records);

 private:
  std::uint64_t added_ = 0;
  std::uint64_t cleared_ = 0;
};

}  // namespace tamarind
