#include "engine/settings_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "base/file_access.h"
#include "base/line_list.h"

namespace tamarind {
namespace {

constexpr std::size_t kPortLines = kPortCount;
constexpr std::size_t kIntervalLine = kPortLines;  // counted from 0
constexpr std::size_t kRepeatLine = kPortLines + 1;

bool FileExists(const char* file_name) {
  std::error_code ignored;
  return std::filesystem::exists(file_name, ignored);
}

// A port line longer than a line is read (only as much of it is ever used) is cut to that, so
// that the saved file's 32 lines lie within what the next start reads. A file without such a line
// is left byte for byte as it is.
void CutLongLines(LineList& file) {
  bool long_line = false;
  for (std::size_t k = 0; k < file.Count(); ++k) {
    long_line = long_line || file.WholeLine(k).size() > LineList::kMaxLineRead;
  }
  if (!long_line) return;
  LineList cut;
  for (std::size_t k = 0; k < file.Count(); ++k) cut.Append(file.Line(k));
  if (!file.EndsWithLineBreak()) {
    std::string text = cut.Text();
    text.resize(text.size() - 2);
    cut.SetText(text);
  }
  file = std::move(cut);
}

}  // namespace

std::optional<std::size_t> LoadSettings(PortSlots& ports, TypedSettings& typed) {
  // A missing file is no settings. A name refused (a link another user made, a FIFO), or a file
  // that is there but cannot be read (another user's, mode 600), is read below and its read
  // raises, as one held by a writer does, so that nothing is taken for the defaults.
  if (!CanOpenForReading(kSettingsFileName) && RefusalToOpen(kSettingsFileName).empty() &&
      !FileExists(kSettingsFileName)) {
    return std::nullopt;
  }
  LineList file;
  const std::optional<std::size_t> nul_line =
      file.FillFromFile(kSettingsFileName, kSettingsMostBytesRead).nul_line;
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
  if (FileExists(kSettingsFileName)) file.FillFromFile(kSettingsFileName, kSettingsMostBytesRead);
  while (file.Count() > kPortLines) file.Remove(kPortLines);
  CutLongLines(file);
  while (file.Count() < kPortLines) file.Append(kDefaultPortSettings);
  // An empty interval appended to a text without a final line break would only add the break and
  // move the repeat count up to line 31; end the port lines first.
  if (typed.send_interval.empty() && !file.EndsWithLineBreak()) file.Append("");
  file.Append(typed.send_interval);
  file.Append(typed.repeat_count);
  file.SaveToFile(kSettingsFileName);
}

}  // namespace tamarind
