#pragma once

#include <string>
#include <string_view>

namespace tamarind {

// What --version prints, the same for every program of the package: "tamarind-run 0.1.0 (commit
// e9c00a2)". The version is the one the package is made with (the build's project version); the
// commit is the one the build was configured from, left out when the sources were not a
// repository then.
std::string VersionText(std::string_view program);

// The version alone ("0.1.0"), for whoever watches the rig.
std::string_view PackageVersion();

}  // namespace tamarind
