#include "engine/settings_file.h"

#include <cstdint>
#include <filesystem>

#include "base/file_access.h"
#include "base/line_list.h"

namespace tamarind {
namespace {

constexpr std::size_t kPortLines = kPortCount;
constexpr std::size_t kIntervalLine = kPortLines;  // counted from 0
constexpr std::size_t kRepeatLine = kPortLines + 1;
// The file is read only as far as it is used: its 32 lines, each as long as a line is read, with
// their line ends. A larger file costs no more than that, at start-up and at close; a line past
// that length among the first thirty is kept only as far as it was read.
constexpr std::uint64_t kMostBytesRead = (kRepeatLine + 1) * (LineList::kMaxLineRead + 2);

bool FileExists(const char* file_name) {
  std::error_code ignored;
  return std::filesystem::exists(file_name, ignored);
}

}  // namespace

std::optional<std::size_t> LoadSettings(PortSlots& ports, TypedSettings& typed) {
  if (!CanOpenForReading(kSettingsFileName)) return std::nullopt;
  LineList file;
  const std::optional<std::size_t> nul_line =
      file.FillFromFile(kSettingsFileName, kMostBytesRead).nul_line;
  for (std::size_t k = 0; k < kPortLines; ++k) {
    ports.slots[k].settings = PortSettings::From(file.Line(k));
  }
  typed.send_interval = file.Line(kIntervalLine);
  typed.repeat_count = file.Line(kRepeatLine);
  return nul_line;
}

void SaveSettings(const TypedSettings& typed) {
  LineList file;
  // An existing file that cannot be read raises here rather than being replaced by defaults; a
  // missing one starts from nothing.
  if (FileExists(kSettingsFileName)) file.FillFromFile(kSettingsFileName, kMostBytesRead);
  while (file.Count() > kPortLines) file.Remove(kPortLines);
  while (file.Count() < kPortLines) file.Append(kDefaultPortSettings);
  // An empty interval appended to a text without a final line break would only add the break and
  // move the repeat count up to line 31; end the port lines first.
  if (typed.send_interval.empty() && !file.EndsWithLineBreak()) file.Append("");
  file.Append(typed.send_interval);
  file.Append(typed.repeat_count);
  file.SaveToFile(kSettingsFileName);
}

}  // namespace tamarind
