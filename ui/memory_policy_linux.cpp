#include <malloc.h>

#include "ui/memory_policy.h"

namespace tamarind {

void KeepResidentMemorySteady() {
  // glibc raises its mmap threshold to the size of every mapped block that is freed, after which
  // blocks of that size come from the heap and their pages stay with the process. A fixed
  // threshold (the default's starting value) keeps large blocks mapped and returns them on free.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace tamarind
