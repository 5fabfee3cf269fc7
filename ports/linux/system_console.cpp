/*
 * Decides from stat metadata alone, never opening the device, whether a path is a system console:
 * by device number against /dev/console, then against each console named in the active-consoles
 * file.
 */
#include "ports/linux/system_console.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tamarind::serial_backend {
namespace {

bool SameDevice(const struct stat& device, const std::string& other_path) {
  struct stat other {};
  return ::stat(other_path.c_str(), &other) == 0 && S_ISCHR(other.st_mode) &&
         other.st_rdev == device.st_rdev;
}

}  // namespace

bool IsSystemConsole(const std::string& device, const std::string& active_consoles_file) {
  struct stat target {};
  if (::stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return false;
  if (SameDevice(target, "/dev/console")) return true;

  std::error_code ignored;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(device, ignored);
  std::ifstream active(active_consoles_file);
  std::string name;
  while (active >> name) {
    const std::string console = "/dev/" + name;
    // A listed console matches by device number or, if it cannot be stat'ed, by the device path
    // resolving to the same name.
    if (SameDevice(target, console) || canonical == console) return true;
  }
  return false;
}

}  // namespace tamarind::serial_backend
