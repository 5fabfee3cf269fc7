#include "ui/memory_policy.h"

namespace tamarind {

// The Windows heap decommits the pages of large freed blocks by itself: nothing to set.
void KeepResidentMemorySteady() {}

}  // namespace tamarind
