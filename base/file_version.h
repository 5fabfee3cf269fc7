#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamarind {

// One version of a file: which file a name led to when it was read, and what it held then.
// Enough to tell later whether the name still leads to the same bytes, so that a job file is
// emptied only while it is still the job that ran. Holds no handle.
struct FileVersion {
  std::uint64_t volume = 0;      // the device (Linux) or the volume's serial number (Windows)
  std::uint64_t index = 0;       // the inode (Linux) or the file index (Windows)
  std::uint64_t size = 0;        // in bytes
  std::int64_t modified = 0;     // the last modification, in the system's own units
  std::uint64_t bytes_hash = 0;  // HashOfBytes of the bytes read

  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Whether a read could tell that another process held the file open for writing. Linux tells
// only the file's owner and root (by a lease); for another user's file nobody can tell.
enum class WriterCheck { Made, Impossible };

// A cheap hash of `bytes` (64-bit FNV-1a): a file rewritten in place to the same size within the
// clock's granularity still shows as changed. Not for security.
std::uint64_t HashOfBytes(std::string_view bytes);

// Whether a file has stopped changing, for a file whose writers cannot be seen (another user's
// file on Linux): it counts as steady once two looks in a row, a poll apart, found the same file
// with the same size, modification time and bytes. Knows nothing of polls or files itself.
class SteadinessCheck {
 public:
  // True when `seen` is what the last look found; `seen` is remembered for the next look.
  bool SameAsLastLook(const FileVersion& seen);
  // The next look starts afresh (the file was taken, emptied or gone).
  void Forget() { last_seen_.reset(); }

 private:
  std::optional<FileVersion> last_seen_;
};

}  // namespace tamarind
