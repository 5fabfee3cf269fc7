#pragma once

#include "engine/model.h"

namespace tamarind {

// The start-up sequence, run once before the front end shows anything: load the settings file, read
// the port map, probe all thirty ports, write the start-up header to the receive log. A FileError
// from the settings file propagates and skips the rest, so no port is probed (every slot stays
// unavailable for the run) and no header is written. A header that cannot be written is noted as
// the receive log's problem.
void RunStartupSequence(Model& model);

// The close sequence: saves the settings file and nothing else (open ports, the timers and a
// running job are left alone; the job file stays as it is). A FileError propagates, and the
// front end then stays open.
void RunCloseSequence(Model& model);

}  // namespace tamarind
