/*
 * Runs the form's opening and closing steps: settings are loaded before the port map is read and
 * every port probed, then the log's startup header is written and its outcome noted; closing saves
 * settings.
 */
#include "app/form_sequences.h"

#include <string>

#include "app/settings_file.h"
#include "engine/job_log.h"
#include "log/receive_log.h"
#include "ports/availability_probe.h"
#include "ports/port_map.h"

namespace tamarind {

void FormCreate(Model& model) {
  LoadSettings(model);
  model.ports.map = PortMap::Read();
  ProbeAllPorts(model.ports, model.slots);
  std::string why;
  const bool written = WriteStartupHeader(*model.clock, &why);
  NoteLogWrite(model, written, why);
}

void FormClose(Model& model) {
  SaveSettings(model);
}

}  // namespace tamarind
