// Whole-file operations for Windows: Win32 handles with share modes, bytes written as given.
#include <windows.h>
// Not the system's ReplaceFileA: the name is ours.
#undef ReplaceFile

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "base/file_access.h"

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

HANDLE Open(const std::string& file_name, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(file_name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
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

}  // namespace

bool CanOpenForReading(const std::string& file_name) {
  const FileHandle file(Open(file_name, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING));
  return file.valid();
}

FileContents ReadFileDenyingWriters(const std::string& file_name) {
  const auto refused = [](std::string why) { return FileContents{std::nullopt, std::move(why)}; };
  // Sharing reading only: while another program holds the file open for writing this fails
  // with a sharing violation, and no writer can open it while it is read.
  const FileHandle file(Open(file_name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file.valid()) {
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
    contents.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char chunk[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &count, nullptr)) {
      return refused(SystemWords(GetLastError()));
    }
    if (count == 0) break;
    contents.append(chunk, count);
  }
  return {std::move(contents), ""};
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
  // Named after this process, so two programs in one folder never write the same temporary file.
  const std::string temporary = file_name + ".tmp" + std::to_string(GetCurrentProcessId());
  const auto failed = [&temporary](DWORD error) {
    DeleteFileA(temporary.c_str());
    return Outcome::Failure(SystemWords(error));
  };
  {
    const FileHandle file(Open(temporary, GENERIC_WRITE, 0, CREATE_ALWAYS));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      return Outcome::Failure(IsFolder(temporary) ? "Is a directory" : SystemWords(error));
    }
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

EmptyOutcome EmptyFileUnlessHeldForWriting(const std::string& file_name) {
  // Not sharing writing: the open itself fails with a sharing violation while another program
  // holds the file open for writing, and no writer can come in before the cut.
  const FileHandle file(Open(file_name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS));
  if (!file.valid()) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? EmptyOutcome::HeldForWriting
                                                     : EmptyOutcome::CannotOpen;
  }
  if (!IsDiskFile(file.get()) || !SetEndOfFile(file.get())) return EmptyOutcome::CannotOpen;
  return EmptyOutcome::Emptied;
}

Outcome AppendToFile(const std::string& file_name, std::string_view bytes) {
  // Append access alone: every write lands at the end of the file as it is then, whatever
  // another program appended meanwhile.
  const FileHandle file(
      Open(file_name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS));
  if (!file.valid()) {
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
