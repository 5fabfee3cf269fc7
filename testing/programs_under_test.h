#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tamarind::testing {

// The programs that run jobs: the window program (headless, on the toolkit's offscreen platform)
// and the runner without any window. A test of the program as a whole runs against each, with
// the same expectations: one table, two programs. The test target gives their paths as
// TAMARIND_PROGRAM and TAMARIND_RUNNER.
struct ProgramUnderTest {
  const char* name;  // "window", "runner": the test name's part
  const char* path;
};

inline void PrintTo(const ProgramUnderTest& program, std::ostream* out) {
  *out << program.name;
}

inline std::vector<ProgramUnderTest> ProgramsUnderTest() {
  return {{"window", TAMARIND_PROGRAM}, {"runner", TAMARIND_RUNNER}};
}

}  // namespace tamarind::testing
