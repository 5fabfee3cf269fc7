#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/file_names.h"
#include "base/line_list.h"
#include "engine/port_slot.h"
#include "engine/typed_settings.h"

namespace tamarind {

// The settings file keeps, between runs, the thirty port settings texts (lines 1 … 30, edited by
// hand), the send interval (line 31) and the repeat count (line 32). Both directions go through
// a line list of the file's own and the line-list rules, so a file of 32 lines ending in CR LF
// survives a load and an unchanged save byte for byte.

// The file is read only as far as it is used: its 32 lines, each as long as a line is read, with
// their line ends. A larger file costs no more than that, at start-up and at close; a line past
// that length among the first thirty is kept only as far as it was read.
inline constexpr std::uint64_t kSettingsMostBytesRead = 32 * (LineList::kMaxLineRead + 2);

// Reads the file into the ports' settings texts and the typed interval and repeat count. A
// missing file changes nothing; lines the file lacks read as empty texts. Raises FileError while
// another process holds the file open for writing, and for a file that is there but cannot be
// read. Returns the line, counted
// from 1, where a NUL byte ended what was read, if one did.
std::optional<std::size_t> LoadSettings(PortSlots& ports, TypedSettings& typed);

// Writes the typed interval and repeat count after the file's own first thirty lines (the
// settings shown are never written back); later lines are dropped. Missing port lines are filled
// with "38400,E,8", so the two fields always land on lines 31 and 32. Raises FileError when the
// file exists but cannot be read, or cannot be written; the file is then left as it was.
void SaveSettings(const TypedSettings& typed);

}  // namespace tamarind
