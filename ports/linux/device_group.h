#pragma once

#include <string>

// Which group a user would have to join to open a device refused to them, read from the device
// itself: serial adapters belong to a group (dialout on Debian) whose members may read and write.
namespace tamarind::device_group {

// The name of the group whose members may read and write `device` (or its number when the group
// has no name), when joining it would let this user open it: empty when the device cannot be
// looked at, when its group may not both read and write, when that group is root's, or when the
// user owns the device (the owner's bits then decide).
std::string GroupThatMayOpen(const std::string& device);

}  // namespace tamarind::device_group
