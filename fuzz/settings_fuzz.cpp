// Loads arbitrary bytes as the settings file, saves with arbitrary field texts, and loads again:
// the save keeps the file's own port lines, fills the missing ones with the default, puts the two
// fields on lines 31 and 32, and saving again settles at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/line_list.h"
#include "engine/model.h"
#include "engine/settings_file.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace {

// A one-line field as the user can type it: no line break and no NUL.
std::string FieldText(FuzzedDataProvider& input) {
  std::string text = input.ConsumeRandomLengthString(64);
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tamarind::kSettingsFileName;
  static tamarind::testing::ScratchDir scratch;
  FuzzedDataProvider input(data, size);
  const std::string edit_interval = FieldText(input);
  const std::string edit_repeat = FieldText(input);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  tamarind::testing::WriteFile(kSettingsFileName, bytes);

  tamarind::LineList original;
  original.FillFromFile(kSettingsFileName);

  tamarind::Model model;
  tamarind::LoadSettings(model.ports, model.typed);
  for (std::size_t k = 0; k < tamarind::kPortCount; ++k) {
    if (model.ports.slots[k].settings.text() != original.Line(k)) std::abort();
  }
  if (model.typed.send_interval != original.Line(30) ||
      model.typed.repeat_count != original.Line(31))
    std::abort();

  model.typed.send_interval = edit_interval;
  model.typed.repeat_count = edit_repeat;
  tamarind::SaveSettings(model.typed);
  tamarind::LineList saved;
  saved.FillFromFile(kSettingsFileName);
  if (saved.Count() > 32) std::abort();
  for (std::size_t k = 0; k < tamarind::kPortCount; ++k) {
    if (saved.WholeLine(k) != tamarind::testing::MendedPortLine(original, k)) std::abort();
  }
  if (saved.Line(30) != edit_interval || saved.Line(31) != edit_repeat) std::abort();

  tamarind::Model reloaded;
  tamarind::LoadSettings(reloaded.ports, reloaded.typed);
  if (reloaded.typed.send_interval != edit_interval || reloaded.typed.repeat_count != edit_repeat)
    std::abort();
  // A file of at most 30 lines without a final line break is saved without one; once it has
  // 32 lines, every save ends with CR LF. From then on a save changes no byte.
  const std::string once = tamarind::testing::ReadFile(kSettingsFileName);
  tamarind::SaveSettings(reloaded.typed);
  const std::string twice = tamarind::testing::ReadFile(kSettingsFileName);
  if (twice != once && twice != once + "\r\n") std::abort();
  tamarind::SaveSettings(reloaded.typed);
  if (tamarind::testing::ReadFile(kSettingsFileName) != twice) std::abort();
  return 0;
}
