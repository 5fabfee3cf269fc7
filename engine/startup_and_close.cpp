#include "engine/startup_and_close.h"

#include <string>
#include <string_view>

#include "base/escapes.h"
#include "base/file_access.h"
#include "base/file_error.h"
#include "engine/availability_probe.h"
#include "engine/job_log.h"
#include "engine/receive_log.h"
#include "engine/settings_file.h"
#include "ports/port_map.h"

namespace tamarind {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A port whose settings line is not understood is never opened: not with another port's settings
// either, as it would be if the line were passed on.
void RefuseSettingsNotUnderstood(PortSlots& ports) {
  for (PortSlot& slot : ports.slots) {
    if (!slot.IsAvailable()) continue;
    if (slot.settings.IsUnderstood()) continue;
    slot.availability = Availability::BadSettings;
    // The line in the escape notation: an invisible byte (a byte-order mark an editor put at the
    // start, a tab) is seen for what it is.
    const std::string& text = slot.settings.text();
    const bool byte_order_mark = text.starts_with(kUtf8ByteOrderMark);
    slot.settings_problem =
        std::string(kSettingsFileName) + " line " + std::to_string(slot.number) + " \"" +
        EncodeEscapes(text) + "\": " +
        (byte_order_mark ? "it starts with a UTF-8 byte-order mark; save the file without one"
                         : slot.settings.problem());
  }
}

// Loads the settings; when that fails, the model waits for them, noting why.
void LoadSettingsOrWait(Model& model) {
  SettingsHealth& health = model.settings_health;
  try {
    health.nul_line = LoadSettings(model.ports, model.typed);
  } catch (const FileError&) {
    health.waiting = true;
    // Only why: not a byte of it is read again.
    health.why_unread = ReadFileDenyingWriters(kSettingsFileName, 0).why_not;
    throw;
  }
  health.waiting = false;
  health.why_unread.clear();
}

}  // namespace

void ProbePorts(Model& model) {
  model.ports.context.map = PortMap::Read();
  ProbeAllPorts(model.ports);
  RefuseSettingsNotUnderstood(model.ports);
}

namespace {

// The start-up once the settings are read.
void ProbePortsAndStart(Model& model) {
  ProbePorts(model);
  NoteLogWrite(model.log, WriteStartupHeader(*model.clock));
}

}  // namespace

void RunStartupSequence(Model& model) {
  LoadSettingsOrWait(model);
  ProbePortsAndStart(model);
}

bool FinishStartup(Model& model) {
  if (!model.settings_health.waiting) return true;
  try {
    LoadSettingsOrWait(model);
  } catch (const FileError&) {
    return false;  // said once when it happened; tried again at the next poll
  }
  ProbePortsAndStart(model);
  return true;
}

void RunCloseSequence(Model& model) {
  SaveSettings(model.typed);
}

}  // namespace tamarind
