/*
 * Appends CRLF-terminated lines to the receive log file and prefixes any failure with the log's
 * name.
 */
#include "engine/receive_log.h"

#include "base/file_access.h"

namespace tamarind {

Outcome AppendLog(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += text;
  line += "\r\n";
  Outcome appended = AppendToFile(kReceiveLogFileName, line);
  if (!appended.ok) {
    appended.why =
        std::string("Cannot write the receive log ") + kReceiveLogFileName + ": " + appended.why;
  }
  return appended;
}

Outcome WriteStartupHeader(const Clock& clock) {
  const Outcome blank = AppendLog("");
  const Outcome date = AppendLog(clock.DateText());
  // When the blank line fails, its outcome is returned, whatever the date line did.
  return blank.ok ? date : blank;
}

}  // namespace tamarind
