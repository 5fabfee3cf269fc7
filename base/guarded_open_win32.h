#pragma once

#include <windows.h>

#include <string>

namespace tamarind {

// How the program opens a name in its working folder, a folder other users may write. Someone who
// may write the folder but not a file elsewhere can put a link, a junction or a hard link under
// the name; none of them may lead the program to read, write, empty or create that file.
//
// - The name is opened as it stands (FILE_FLAG_OPEN_REPARSE_POINT), and a reparse point is never
//   used, whoever made it: Windows lets any user who may write a folder make a junction in it,
//   and tells a link's owner only through security descriptors that Wine and network shares do
//   not keep faithfully. A job file, log or report in a rig folder has no need to be a link.
// - Only a file on a disk is used, never a device, a pipe or a folder.
// - A file with more than one hard link is not used: another name for it may be anywhere on the
//   volume.

struct GuardedRefusal {
  DWORD error = 0;      // when the system refused: GetLastError's value
  std::string why_not;  // when refused by the rules above: in a few words
};

// CreateFileA with `access`, `share` and `disposition` by the rules above; INVALID_HANDLE_VALUE
// with `refusal` set when the file may not be used. A file found not fit is closed again, and one
// this call created is removed.
HANDLE OpenGuarded(const std::string& file_name, DWORD access, DWORD share, DWORD disposition,
                   GuardedRefusal& refusal);

// Why the name may not be replaced by another file (renamed over), or "" when it may: it is
// missing or a plain file with one link.
std::string WhyNotReplace(const std::string& file_name);

// Creates a new file beside `file_name` with an unpredictable name, only if that name is free;
// `temporary` receives its name. INVALID_HANDLE_VALUE when that fails (GetLastError says why).
HANDLE CreateTemporaryBeside(const std::string& file_name, std::string& temporary);

}  // namespace tamarind
