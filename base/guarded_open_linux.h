#pragma once

#include <optional>
#include <string>

#include "base/unique_descriptor.h"

namespace tamarind {

// How the program opens a name in its working folder, a folder other users may write. Someone who
// may write the folder but not a file elsewhere can put a link, a FIFO, a device or a hard link
// under the name; none of them may lead the program to read, write, empty or create that file,
// nor make it wait.
//
// - A symbolic link is followed only when the user the program runs as, or the folder's owner,
//   owns it: the rule the kernel applies in shared folders (protected_symlinks), here in every
//   folder, since a rig folder is rarely sticky and the rule is often off. A file is never created
//   through a link.
// - Only a regular file is opened: what the name holds is looked at before any open, and the open
//   itself neither follows a link nor waits, and is checked once more through the descriptor.
// - A file with more than one hard link is not used, whoever owns it: its other name may be in a
//   folder the program should never write, and where the kernel does not forbid it
//   (protected_hardlinks off) anyone may link a file they cannot write into the folder.

struct GuardedOpen {
  UniqueDescriptor file;  // valid when opened
  int error = 0;          // when the system refused: errno (ENOENT for a missing file)
  std::string why_not;    // when not opened: in a few words
  bool refused = false;   // not opened because of the rules above, not for the system's reason
};

// Opens `file_name` with `flags` (O_RDONLY, O_RDWR, O_WRONLY with O_CREAT or O_APPEND; O_TRUNC is
// not honoured, truncate through the descriptor once it is open) by the rules above, always
// non-blocking and close-on-exec.
GuardedOpen OpenGuarded(const std::string& file_name, int flags);

// Why the name may not be replaced by another file (renamed over), or nothing when it may: it is
// missing, a regular file the rules allow writing, or a link the rules would follow (the link
// itself is replaced, never what it leads to).
std::optional<std::string> WhyNotReplace(const std::string& file_name);

// Creates the file `temporary`, only when nothing at all is under that name (not even a link,
// dangling or not, nor a FIFO), without waiting.
UniqueDescriptor CreateTemporaryNamed(const std::string& temporary);

// Creates a new file beside `file_name` with an unpredictable name, exclusively and without
// following a link or waiting on a FIFO; `temporary` receives its name. An invalid descriptor and
// errno when that fails.
UniqueDescriptor CreateTemporaryBeside(const std::string& file_name, std::string& temporary);

}  // namespace tamarind
