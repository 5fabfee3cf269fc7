/*
 * Finds, from a device node's mode, group and owner, which group would let this user read and
 * write it, and names that group through the group database.
 */
#include "ports/linux/device_group.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tamarind::device_group {
namespace {

std::string GroupName(gid_t group) {
  // sysconf gives -1 when it sets no limit; 4096 bytes are used then.
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
  ::group entry{};
  ::group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  // A failed lookup, a buffer too small among them, or a gid with no entry gives the number as
  // text.
  return std::to_string(group);
}

}  // namespace

std::string GroupThatMayOpen(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0) return "";
  constexpr mode_t kReadAndWrite = S_IRGRP | S_IWGRP;
  if ((status.st_mode & kReadAndWrite) != kReadAndWrite) return "";
  if (status.st_gid == 0 || status.st_uid == ::geteuid()) return "";
  return GroupName(status.st_gid);
}

}  // namespace tamarind::device_group
