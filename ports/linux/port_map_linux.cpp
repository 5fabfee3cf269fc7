// The port map on Linux: the file in the working directory, and the kernel's names of the
// machine's own serial ports for the ports it does not list.
#include <filesystem>

#include "base/file_access.h"
#include "base/port_numbering.h"
#include "ports/port_map.h"

namespace tamarind {

PortMap PortMap::Read(const std::string& file_name) {
  const FileContents file = ReadFileDenyingWriters(file_name);
  if (file.bytes) return Parse(*file.bytes);

  PortMap map;
  std::error_code ignored;
  if (std::filesystem::symlink_status(file_name, ignored).type() ==
      std::filesystem::file_type::not_found) {
    return map;
  }
  for (int number = 1; number <= kPortCount; ++number) map.listed_[number] = "";
  map.problems_.push_back({0, "", file.why_not});
  return map;
}

std::string DefaultDevicePath(int number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace tamarind
