#include "engine/startup_and_close.h"

#include "engine/availability_probe.h"
#include "engine/job_log.h"
#include "engine/receive_log.h"
#include "engine/settings_file.h"
#include "ports/port_map.h"

namespace tamarind {

void RunStartupSequence(Model& model) {
  LoadSettings(model.ports, model.typed);
  model.ports.context.map = PortMap::Read();
  ProbeAllPorts(model.ports);
  NoteLogWrite(model.log, WriteStartupHeader(*model.clock));
}

void RunCloseSequence(Model& model) {
  SaveSettings(model.typed);
}

}  // namespace tamarind
