#include "base/guarded_open_linux.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace tamarind {
namespace {

// A chain of links longer than this is refused, as the kernel refuses one of forty.
constexpr int kMostLinks = 8;

struct FolderAndName {
  std::string folder;
  std::string name;
};

FolderAndName Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "";
}

GuardedOpen SystemRefused(int error) {
  GuardedOpen refusal;
  refusal.error = error;
  refusal.why_not = std::strerror(error);
  return refusal;
}

GuardedOpen Refused(std::string why) {
  GuardedOpen refusal;
  refusal.why_not = std::move(why);
  refusal.refused = true;
  return refusal;
}

// Why a name that is not a regular file is not used. A folder keeps the words the system gives
// a write to it, and a read of it, as before these rules.
std::string NotRegular(mode_t mode, bool writing) {
  if (S_ISDIR(mode)) return writing ? std::strerror(EISDIR) : "not a regular file";
  const std::string kind = KindOf(mode);
  return kind.empty() ? "not a regular file" : "not a regular file (" + kind + ")";
}

// Why a link found in `folder` is not followed, or "" when it is.
std::string WhyNotFollow(const struct stat& link, const struct stat& folder) {
  if (link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) return "";
  return "a link owned by another user (uid " + std::to_string(link.st_uid) + "), not followed";
}

// Why a regular file is not used for its hard links, or "" when it is. Another name of the file
// may be in a folder the program should never write, whoever owns it.
std::string WhyNotUseLinked(const struct stat& file) {
  if (file.st_nlink <= 1) return "";
  return "a file with " + std::to_string(file.st_nlink) + " hard links, not used";
}

// The link `name` in `folder` by the rules: where it leads (its folder opened, its last name), or
// why not. The link is read through a descriptor of its own, so the link whose owner was checked
// is the link whose target is followed, whatever is renamed meanwhile.
std::optional<std::string> FollowLink(UniqueDescriptor& folder, std::string& name) {
  const UniqueDescriptor link(
      ::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat link_status {};
  struct stat folder_status {};
  if (!link.valid() || ::fstat(link.get(), &link_status) != 0 ||
      ::fstat(folder.get(), &folder_status) != 0) {
    return std::string(std::strerror(errno));
  }
  if (!S_ISLNK(link_status.st_mode)) return std::string("changed while it was opened");
  if (std::string why = WhyNotFollow(link_status, folder_status); !why.empty()) return why;
  char target[4096];
  const ssize_t length = ::readlinkat(link.get(), "", target, sizeof target - 1);
  if (length < 0) return std::string(std::strerror(errno));
  const FolderAndName next = Split(std::string(target, static_cast<std::size_t>(length)));
  UniqueDescriptor next_folder(
      ::openat(folder.get(), next.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!next_folder.valid()) return std::string(std::strerror(errno));
  folder = std::move(next_folder);
  name = next.name;
  return std::nullopt;
}

}  // namespace

GuardedOpen OpenGuarded(const std::string& file_name, int flags) {
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  FolderAndName place = Split(file_name);
  UniqueDescriptor folder(::open(place.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return SystemRefused(errno);
  bool create = (flags & O_CREAT) != 0;
  bool through_link = false;
  for (int links = 0;;) {
    struct stat seen {};
    if (::fstatat(folder.get(), place.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return SystemRefused(errno);
      if (through_link && (flags & O_CREAT) != 0) {
        return Refused("a link to a missing file: no file is created through a link");
      }
      if (!create) return SystemRefused(ENOENT);
    } else if (S_ISLNK(seen.st_mode)) {
      if (++links > kMostLinks) return SystemRefused(ELOOP);
      if (auto why = FollowLink(folder, place.name)) return Refused(*why);
      create = false;
      through_link = true;
      continue;
    } else if (!S_ISREG(seen.st_mode)) {
      // Refused before any open: opening a device or a FIFO may itself do something.
      return Refused(NotRegular(seen.st_mode, writing));
    }
    const int open_flags = (flags & ~(O_CREAT | O_TRUNC)) | (create ? O_CREAT : 0) | O_NOFOLLOW |
                           O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueDescriptor file(::openat(folder.get(), place.name.c_str(), open_flags, 0666));
    if (!file.valid()) {
      // A link put there since the look: looked at again by the same rules.
      if (errno == ELOOP && ++links <= kMostLinks) continue;
      return SystemRefused(errno);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return SystemRefused(errno);
    if (!S_ISREG(opened.st_mode)) return Refused(NotRegular(opened.st_mode, writing));
    if (std::string why = WhyNotUseLinked(opened); !why.empty()) return Refused(why);
    GuardedOpen done;
    done.file = std::move(file);
    return done;
  }
}

std::optional<std::string> WhyNotReplace(const std::string& file_name) {
  const FolderAndName place = Split(file_name);
  struct stat seen {};
  if (::lstat(file_name.c_str(), &seen) != 0) return std::nullopt;  // the rename says why not
  if (S_ISLNK(seen.st_mode)) {
    struct stat folder {};
    if (::stat(place.folder.c_str(), &folder) != 0) return std::string(std::strerror(errno));
    const std::string why = WhyNotFollow(seen, folder);
    return why.empty() ? std::nullopt : std::optional<std::string>(why);
  }
  if (!S_ISREG(seen.st_mode)) return NotRegular(seen.st_mode, true);
  const std::string why = WhyNotUseLinked(seen);
  return why.empty() ? std::nullopt : std::optional<std::string>(why);
}

UniqueDescriptor CreateTemporaryNamed(const std::string& temporary) {
  return UniqueDescriptor(::open(
      temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
}

UniqueDescriptor CreateTemporaryBeside(const std::string& file_name, std::string& temporary) {
  // Random, not the process number: a name nobody can tell in advance cannot be planted. A name
  // somebody took anyway is passed over for another.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    char suffix[2 * sizeof random + 1];
    for (std::size_t i = 0; i < sizeof random; ++i) {
      std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
    }
    temporary = file_name + ".tmp" + suffix;
    UniqueDescriptor file = CreateTemporaryNamed(temporary);
    if (file.valid() || errno != EEXIST) return file;
  }
  return UniqueDescriptor();
}

}  // namespace tamarind
