// Whole-file operations for Windows: Win32 handles with share modes, bytes written as given.
#include <windows.h>
// Not the system's ReplaceFileA: the name is ours.
#undef ReplaceFile

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/file_access.h"
#include "base/guarded_open_win32.h"

namespace tamarind {
namespace {

// Closes the handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A Win32 error in the C library's words ("Permission denied"), as the Linux files give them.
std::string SystemWords(DWORD error) {
  int number = EIO;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      number = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      number = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      number = ENOSPC;
      break;
    default:
      break;
  }
  return std::strerror(number);
}

// Only a file on a disk is a file: a device or pipe under the name is never waited on.
bool IsDiskFile(HANDLE file) {
  return GetFileType(file) == FILE_TYPE_DISK;
}

bool IsFolder(const std::string& file_name) {
  const DWORD attributes = GetFileAttributesA(file_name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens by the rules of guarded_open_win32.h; on failure `why` says why in a few words, or is
// empty and GetLastError tells the system's reason.
HANDLE Open(const std::string& file_name, DWORD access, DWORD share, DWORD disposition,
            std::string* why = nullptr) {
  GuardedRefusal refusal;
  const HANDLE file = OpenGuarded(file_name, access, share, disposition, refusal);
  if (why != nullptr) *why = refusal.why_not;
  if (file == INVALID_HANDLE_VALUE && refusal.error != 0) SetLastError(refusal.error);
  return file;
}

DWORD AtMostOneCall(std::size_t size) {
  return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                  : static_cast<DWORD>(size);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), AtMostOneCall(bytes.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// The file a handle leads to, as it is now; the hash is left for the caller.
std::optional<FileVersion> VersionOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  FileVersion version;
  version.volume = information.dwVolumeSerialNumber;
  version.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  version.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  version.modified =
      static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime);
  return version;
}

// Reads from the handle's position to the end, or `most_bytes` of it; false on a read error
// (GetLastError says why).
bool ReadRest(HANDLE file, std::string& contents, std::uint64_t most_bytes = kWholeFile) {
  char chunk[64 * 1024];
  std::uint64_t left = most_bytes;
  while (left > 0) {
    const DWORD wanted = left < sizeof chunk ? static_cast<DWORD>(left) : DWORD{sizeof chunk};
    DWORD count = 0;
    if (!ReadFile(file, chunk, wanted, &count, nullptr)) return false;
    if (count == 0) return true;
    contents.append(chunk, count);
    left -= count;
  }
  return true;
}

}  // namespace

bool CanOpenForReading(const std::string& file_name) {
  const FileHandle file(Open(file_name, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING));
  return file.valid();
}

std::string RefusalToOpen(const std::string& file_name) {
  std::string why;
  const FileHandle file(Open(file_name, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             &why));
  if (!file.valid() && why.empty() && IsFolder(file_name)) return "not a regular file";
  return why;
}

FileContents ReadFileDenyingWriters(const std::string& file_name, std::uint64_t most_bytes) {
  const auto refused = [](std::string why) {
    FileContents refusal;
    refusal.why_not = std::move(why);
    return refusal;
  };
  // Sharing reading only: while another program holds the file open for writing this fails
  // with a sharing violation, and no writer can open it while it is read.
  std::string why;
  const FileHandle file(Open(file_name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &why));
  if (!file.valid()) {
    if (!why.empty()) return refused(why);
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
      return refused("held open for writing by another program");
    if (IsFolder(file_name)) return refused("not a regular file");
    return refused(SystemWords(error));
  }
  if (!IsDiskFile(file.get())) return refused("not a regular file");

  std::string contents;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    contents.reserve(
        static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(size.QuadPart), most_bytes)));
  }
  if (!ReadRest(file.get(), contents, most_bytes)) return refused(SystemWords(GetLastError()));
  std::optional<FileVersion> version = VersionOf(file.get());
  if (!version) return refused(SystemWords(GetLastError()));
  version->bytes_hash = HashOfBytes(contents);
  const bool whole = contents.size() < most_bytes || version->size <= most_bytes;
  // No writer could open the file while it was read: the share mode refused it.
  return {std::move(contents), "", *version, WriterCheck::Made, whole};
}

std::optional<FileVersion> LookAtFile(const std::string& file_name) {
  // Opened for its attributes only, sharing everything: no byte is read, no writer is in the way.
  const FileHandle file(Open(file_name, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING));
  if (!file.valid()) return std::nullopt;
  return VersionOf(file.get());
}

WriteOutcome ReplaceFile(const std::string& file_name, std::string_view bytes) {
  // Not sharing writing: a file another program holds open for writing is left as it is.
  const FileHandle file(Open(file_name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS));
  if (!file.valid() || !IsDiskFile(file.get()) || !SetEndOfFile(file.get())) {
    return WriteOutcome::CannotCreate;
  }
  return WriteAll(file.get(), bytes) ? WriteOutcome::Written : WriteOutcome::ShortWrite;
}

Outcome ReplaceFileAtomically(const std::string& file_name, std::string_view bytes) {
  if (std::string why = WhyNotReplace(file_name); !why.empty()) return Outcome::Failure(why);
  std::string temporary;
  const auto failed = [&temporary](DWORD error) {
    DeleteFileA(temporary.c_str());
    return Outcome::Failure(SystemWords(error));
  };
  {
    const FileHandle file(CreateTemporaryBeside(file_name, temporary));
    if (!file.valid()) return Outcome::Failure(SystemWords(GetLastError()));
    if (!WriteAll(file.get(), bytes)) return failed(GetLastError());
    if (!FlushFileBuffers(file.get())) return failed(GetLastError());
  }
  if (!MoveFileExA(temporary.c_str(), file_name.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    return Outcome::Failure(IsFolder(file_name) ? "Is a directory" : SystemWords(error));
  }
  return {};
}

Emptying EmptyFileIfUnchanged(const std::string& file_name, const FileVersion& as_read) {
  // Not sharing writing: the open itself fails with a sharing violation while another program
  // holds the file open for writing, and no writer can come in between the check and the cut.
  std::string why;
  const FileHandle file(
      Open(file_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, &why));
  if (!file.valid()) {
    if (!why.empty()) {
      return {EmptyOutcome::CannotEmpty, why == "Is a directory" ? "not a regular file" : why};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return {EmptyOutcome::HeldForWriting, ""};
    if (error == ERROR_FILE_NOT_FOUND) return {EmptyOutcome::Changed, ""};
    if (IsFolder(file_name)) return {EmptyOutcome::CannotEmpty, "not a regular file"};
    return {EmptyOutcome::CannotEmpty, SystemWords(error)};
  }
  if (!IsDiskFile(file.get())) return {EmptyOutcome::CannotEmpty, "not a regular file"};
  std::optional<FileVersion> now = VersionOf(file.get());
  if (!now) return {EmptyOutcome::CannotEmpty, SystemWords(GetLastError())};
  std::string contents;
  if (!ReadRest(file.get(), contents))
    return {EmptyOutcome::CannotEmpty, SystemWords(GetLastError())};
  now->bytes_hash = HashOfBytes(contents);
  if (*now != as_read) return {EmptyOutcome::Changed, ""};
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
    return {EmptyOutcome::CannotEmpty, SystemWords(GetLastError())};
  }
  return {};
}

Outcome AppendToFile(const std::string& file_name, std::string_view bytes) {
  // Append access alone: every write lands at the end of the file as it is then, whatever
  // another program appended meanwhile.
  std::string why;
  const FileHandle file(
      Open(file_name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, &why));
  if (!file.valid()) {
    if (!why.empty()) return Outcome::Failure(why);
    const DWORD error = GetLastError();
    return Outcome::Failure(IsFolder(file_name) ? "Is a directory" : SystemWords(error));
  }
  if (!IsDiskFile(file.get())) return Outcome::Failure("not a regular file");
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), AtMostOneCall(bytes.size()), &written, nullptr)) {
    return Outcome::Failure(SystemWords(GetLastError()));
  }
  if (written != bytes.size()) return Outcome::Failure("the write fell short");
  return {};
}

}  // namespace tamarind
