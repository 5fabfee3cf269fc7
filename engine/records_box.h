#pragma once

#include <cstddef>
#include <string_view>

#include "engine/model.h"

namespace tamarind {

// The records box Me1 keeps the latest this many records of the running job; the receive log
// keeps them all. A job of hours would otherwise hold every record it ever showed.
inline constexpr std::size_t kRecordsShownAtMost = 10'000;

// Adds a step's records to Me1 in one append: `lines` holds them joined by CR LF, without a
// final one. The oldest records go once more than kRecordsShownAtMost are shown.
void ShowRecords(Model& model, std::string_view lines);

// Empties Me1 for a new job.
void ClearRecords(Model& model);

}  // namespace tamarind
