/*
 * Hashes bytes with 64-bit FNV-1a and remembers one file version between looks, so consecutive
 * looks can be compared.
 */
#include "base/file_version.h"

namespace tamarind {

std::uint64_t HashOfBytes(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

bool SteadinessCheck::SameAsLastLook(const FileVersion& seen) {
  // The first look after construction or Forget compares with an empty optional, so it is never
  // the same.
  const bool same = last_seen_ == seen;
  last_seen_ = seen;
  return same;
}

}  // namespace tamarind
