#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_version.h"
#include "base/outcome.h"

namespace tamarind {

// The few whole-file operations the program needs, behind one header so that each platform
// supplies its own backend (file_access_linux.cpp, file_access_win32.cpp). Names are relative to
// the working directory. None of them blocks: a FIFO or device in place of a file is refused.
//
// The working folder is shared: whoever may write it can put a link, a FIFO or a hard link under
// any of these names. Every operation here opens a name so that none of them leads it to a file
// elsewhere: a link is followed only when the program's own user or the folder's owner made it,
// and no file is ever created through one; only a regular file with no other hard link is read
// or written. A name refused so fails like a file that cannot be opened, and the words say why
// ("a link owned by another user (uid 1002), not followed").

// True when the file can be opened for reading at this moment (opened and closed again at once),
// sharing it with readers and writers alike.
bool CanOpenForReading(const std::string& file_name);

// Why the file may not be opened at all, because of what was put under its name (a link another
// user made, a FIFO, a folder, a file with other hard links); "" when it may, and also when it is
// simply missing or the system does not permit it.
std::string RefusalToOpen(const std::string& file_name);

// The whole of a regular file, or why not.
struct FileContents {
  // Nothing when the file is missing, unreadable, not a regular file, or while another process
  // holds it open for writing (so a half-written file is never read).
  std::optional<std::string> bytes;
  std::string why_not;  // then which, in a few words ("Permission denied", "not a regular file")
  FileVersion version;  // with bytes: the file they were read from, as it was after the read
  WriterCheck writers = WriterCheck::Made;  // with bytes: whether a writer would have refused it
  // With bytes: they are the whole file. False when the file is longer than the read was allowed
  // to take: `bytes` are then its first bytes, `version` says how long it is.
  bool whole = true;
};
// Reads at most `most_bytes` of the file, so that a huge file (a sparse one of a terabyte) costs
// no more than that; the version's hash is of the bytes read.
inline constexpr std::uint64_t kWholeFile = ~std::uint64_t{0};
FileContents ReadFileDenyingWriters(const std::string& file_name,
                                    std::uint64_t most_bytes = kWholeFile);

// Which file the name leads to now, its size and modification time, by its status alone: no
// byte is read, so a file looked at every poll costs a status call, not a read. The hash is left
// 0. Nothing when the name leads nowhere.
std::optional<FileVersion> LookAtFile(const std::string& file_name);

enum class WriteOutcome { Written, CannotCreate, ShortWrite };

// Creates `file_name` or truncates it, then writes `bytes` whole.
WriteOutcome ReplaceFile(const std::string& file_name, std::string_view bytes);

// Writes `bytes` to a temporary file in the same folder, made under a name nobody can tell in
// advance and only if that name is free, and then renames it to `file_name`,
// replacing any file of that name in one step: a reader finds the old file or the new one whole,
// never a part of it nor no file at all. When that fails, `file_name` is left as it was, no
// temporary file stays behind, and the outcome says why in the system's words.
Outcome ReplaceFileAtomically(const std::string& file_name, std::string_view bytes);

enum class EmptyOutcome {
  Emptied,
  Changed,         // replaced, changed or removed since `as_read`: kept as it is
  HeldForWriting,  // another process holds it open for writing: kept as it is
  CannotEmpty,     // no regular file, or one this process may not write: kept as it is
};

struct Emptying {
  EmptyOutcome outcome = EmptyOutcome::Emptied;
  std::string why_not;  // with CannotEmpty, in the system's words ("Permission denied")
};

// Empties `file_name` only while it is still the version `as_read` (the same file, size,
// modification time and bytes), so that a file a writer replaced or rewrote since keeps its new
// bytes; checked and cut through one open, so a rename that comes in between is never cut. Not
// while another process holds it open for writing either: cut under it, the writer's next write
// would land after a run of NUL bytes. Where the system cannot tell who holds a file open
// (another user's file on Linux), the version alone decides.
Emptying EmptyFileIfUnchanged(const std::string& file_name, const FileVersion& as_read);

// Appends `bytes` at the current end of the file, creating it if missing, with one write on an
// append-only descriptor, so that the bytes are in the file when this returns and are never
// torn or interleaved with another program's appends. When the file could not be opened or the
// write fell short, the outcome says why in the system's words ("Is a directory").
Outcome AppendToFile(const std::string& file_name, std::string_view bytes);

}  // namespace tamarind
