#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tamarind {

// How reading the settings file went. One that cannot be read at start-up (held open by an editor,
// a folder in its place) is read again at every poll; until it is, no port is probed and no job is
// taken, so that no job runs without its port settings.
struct SettingsHealth {
  bool waiting = false;                 // not read yet: the start-up is not finished
  std::string why_unread;               // while waiting, why the last read failed
  std::optional<std::size_t> nul_line;  // the line, counted from 1, that held a NUL byte
};

}  // namespace tamarind
