/*
 * Opens, checks and creates files in a folder other users may write, and refuses a name that turns
 * out to be a reparse point, something other than a disk file, a folder, or a file with several
 * hard links. OpenGuarded opens the name itself without following a reparse point and then has
 * WhyNotUse judge the handle. WhyNotReplace applies the same test to a name before it is renamed
 * over. CreateTemporaryBeside makes a fresh file next to a name under a random suffix.
 */
#include "base/guarded_open_win32.h"

#include <cstdio>
#include <random>
#include <string>

namespace tamarind {
namespace {

// Why an open file is not used, or "" when it is.
std::string WhyNotUse(HANDLE file, bool writing) {
  if (GetFileType(file) != FILE_TYPE_DISK) return "not a regular file";
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return "not a regular file";
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "a link or other reparse point, not followed";
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A folder opened for writing gets its own wording; opened for reading, it is refused like any
    // other file that is not regular.
    return writing ? "Is a directory" : "not a regular file";
  }
  // One link means this is the only name; two or more means another name on the volume reaches the
  // same data.
  if (information.nNumberOfLinks > 1) {
    return "a file with " + std::to_string(information.nNumberOfLinks) + " hard links, not used";
  }
  return "";
}

}  // namespace

HANDLE OpenGuarded(const std::string& file_name, DWORD access, DWORD share, DWORD disposition,
                   GuardedRefusal& refusal) {
  refusal = {};
  const HANDLE file = CreateFileA(file_name.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    refusal.error = GetLastError();
    return file;
  }
  // Counts as created unless the disposition was OPEN_EXISTING or the system reported
  // ERROR_ALREADY_EXISTS. Only such a file is deleted on refusal, so a file that already existed
  // and is found unfit is left where it was.
  const bool created = disposition != OPEN_EXISTING && GetLastError() != ERROR_ALREADY_EXISTS;
  const bool writing = (access & (GENERIC_WRITE | FILE_APPEND_DATA | FILE_WRITE_DATA)) != 0;
  std::string why = WhyNotUse(file, writing);
  if (why.empty()) return file;
  // The handle is closed before the delete so that it cannot stand in the delete's way.
  CloseHandle(file);
  if (created) DeleteFileA(file_name.c_str());
  refusal.why_not = std::move(why);
  return INVALID_HANDLE_VALUE;
}

std::string WhyNotReplace(const std::string& file_name) {
  const DWORD attributes = GetFileAttributesA(file_name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";  // the rename says why not
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "a link or other reparse point, not followed";
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "Is a directory";
  // Looked at through a handle of the name itself, never of what it leads to.
  const HANDLE file = CreateFileA(file_name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A name that cannot be opened here is left for the rename to report, as a missing one is.
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string why = WhyNotUse(file, true);
  CloseHandle(file);
  return why;
}

HANDLE CreateTemporaryBeside(const std::string& file_name, std::string& temporary) {
  // Random, not the process number: a name nobody can tell in advance cannot be planted. A name
  // somebody took anyway is passed over for another.
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  // At most 16 names are tried. Only a clash with an existing name moves on to the next; any other
  // failure ends the loop with GetLastError still set.
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[17];
    // Two random draws give 16 hex digits, which with the terminator fill the 17 bytes of suffix.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    temporary = file_name + ".tmp" + suffix;
    // CREATE_NEW fails on any name that exists, a planted link included, so nothing already there
    // is opened.
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return file;
}

}  // namespace tamarind
