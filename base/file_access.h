#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/outcome.h"

namespace tamarind {

// The few whole-file operations the program needs, behind one header so that each platform
// supplies its own backend (file_access_linux.cpp, file_access_win32.cpp). Names are relative to
// the working directory. None of them blocks: a FIFO or device in place of a file is refused.

// True when the file can be opened for reading at this moment (opened and closed again at once),
// sharing it with readers and writers alike.
bool CanOpenForReading(const std::string& file_name);

// The whole of a regular file, or why not.
struct FileContents {
  // Nothing when the file is missing, unreadable, not a regular file, or while another process
  // holds it open for writing (so a half-written file is never read).
  std::optional<std::string> bytes;
  std::string why_not;  // then which, in a few words ("Permission denied", "not a regular file")
};
FileContents ReadFileDenyingWriters(const std::string& file_name);

enum class WriteOutcome { Written, CannotCreate, ShortWrite };

// Creates `file_name` or truncates it, then writes `bytes` whole.
WriteOutcome ReplaceFile(const std::string& file_name, std::string_view bytes);

// Writes `bytes` to a temporary file in the same folder and then renames it to `file_name`,
// replacing any file of that name in one step: a reader finds the old file or the new one whole,
// never a part of it nor no file at all. When that fails, `file_name` is left as it was, no
// temporary file stays behind, and the outcome says why in the system's words.
Outcome ReplaceFileAtomically(const std::string& file_name, std::string_view bytes);

enum class EmptyOutcome { Emptied, HeldForWriting, CannotOpen };

// Empties `file_name` (creates it empty when it is missing) unless another process holds it open
// for writing: then it keeps every byte, and so does a file that cannot be opened for writing or
// is no regular file. Where the system cannot tell who holds a file open (another user's file on
// Linux), it is emptied unchecked.
EmptyOutcome EmptyFileUnlessHeldForWriting(const std::string& file_name);

// Appends `bytes` at the current end of the file, creating it if missing, with one write on an
// append-only descriptor, so that the bytes are in the file when this returns and are never
// torn or interleaved with another program's appends. When the file could not be opened or the
// write fell short, the outcome says why in the system's words ("Is a directory").
Outcome AppendToFile(const std::string& file_name, std::string_view bytes);

}  // namespace tamarind
