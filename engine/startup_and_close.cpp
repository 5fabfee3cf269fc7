#include "engine/startup_and_close.h"

#include <string>

#include "engine/availability_probe.h"
#include "engine/job_log.h"
#include "engine/receive_log.h"
#include "engine/settings_file.h"
#include "ports/port_map.h"

namespace tamarind {

void RunStartupSequence(Model& model) {
  LoadSettings(model);
  model.ports.map = PortMap::Read();
  ProbeAllPorts(model.ports, model.slots);
  NoteLogWrite(model, WriteStartupHeader(*model.clock));
}

void RunCloseSequence(Model& model) {
  SaveSettings(model);
}

}  // namespace tamarind
