#include "base/build_version.h"

// Given by the build for this file alone (cmake/BuildVersion.cmake), so that a new commit
// recompiles nothing else.
#ifndef TAMARIND_VERSION
#error "TAMARIND_VERSION is set by the build"
#endif
#ifndef TAMARIND_COMMIT
#define TAMARIND_COMMIT ""
#endif

namespace tamarind {

std::string_view PackageVersion() {
  return TAMARIND_VERSION;
}

std::string VersionText(std::string_view program) {
  std::string text = std::string(program) + " " + std::string(PackageVersion());
  const std::string_view commit = TAMARIND_COMMIT;
  if (!commit.empty()) text += " (commit " + std::string(commit) + ")";
  return text;
}

}  // namespace tamarind
