/*
 * Makes a folder with a random name under the system temp folder, makes it the working directory
 * until the object ends, then goes back and removes it; the file helpers read and write relative
 * to whatever is current.
 */
#include "testing/scratch_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "ports/port_map.h"

namespace tamarind::testing {

// `previous_` is taken in the initializer, before the change of directory, so the destructor can
// go back to it.
ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  // A random name that nobody else has taken: create_directory says whether it made the folder.
  std::random_device random;
  // create_directory gives false for a name that already exists, so a taken name is skipped; after
  // 100 tries the constructor throws.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("tamarind-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) path_ = std::move(candidate);
  }
  if (path_.empty()) throw std::runtime_error("no scratch folder could be made");
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Leaves the folder before removing it; errors are ignored, so the destructor never throws.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // A file that cannot be opened gets nothing written and raises no error.
  out << bytes;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // An unreadable file gives the same "<missing>" as one that is absent.
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WritePortMap(const std::map<int, std::string>& devices) {
  WriteFile(PortMap::kFileName, PortMapText(devices));
}

}  // namespace tamarind::testing
