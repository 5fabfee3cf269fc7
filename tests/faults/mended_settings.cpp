/*
 * Checks that settings saved over a damaged file hold 32 lines, each port line mended.
 */
#include "tests/faults/mended_settings.h"

#include <gtest/gtest.h>

#include "testing/texts.h"

namespace tamarind::testing {

void ExpectMendedPortLines(const LineList& original, const LineList& saved) {
  // A wrong count returns at once, before the loop reads absent lines.
  ASSERT_EQ(saved.Count(), 32u);
  for (std::size_t k = 0; k < kPortCount; ++k) {
    EXPECT_EQ(saved.WholeLine(k), MendedPortLine(original, k)) << "port line " << k + 1;
  }
}

}  // namespace tamarind::testing
