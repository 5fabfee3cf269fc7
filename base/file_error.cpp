/*
 * Builds FileError messages, with the file's name, for a file that cannot be opened or created,
 * and without one for a failed write.
 */
#include "base/file_error.h"

namespace tamarind {

FileError FileError::CannotOpen(const std::string& file_name) {
  return FileError("ファイル " + file_name + " は開けません");
}

FileError FileError::CannotCreate(const std::string& file_name) {
  return FileError("ファイル " + file_name + " を作成できません");
}

FileError FileError::WriteFailed() {
  return FileError("ストリームへの書き込みエラー");
}

}  // namespace tamarind
