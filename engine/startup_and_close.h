#pragma once

#include "engine/model.h"

namespace tamarind {

// The start-up sequence, run once before the front end shows anything: load the settings file, read
// the port map, probe all thirty ports (a port whose settings line is not understood is then
// unavailable, with what is wrong with it), write the start-up header to the receive log. A
// FileError from the settings file propagates and leaves the rest for later: the model waits for
// the settings (settings_health) and FinishStartup reads them again at every poll. A header that
// cannot be written is noted as the receive log's problem.
void RunStartupSequence(Model& model);

// The part of the start-up that finds which ports can be used, once the settings are read: reads
// the port map and probes all thirty ports; a port whose settings line is not understood is then
// unavailable, with what is wrong with it. Writes nothing.
void ProbePorts(Model& model);

// At a poll: when the start-up is still waiting for the settings file, reads it again and, once
// that works, does the rest of the start-up. True when the start-up is done (also when it was
// already); false while the settings still cannot be read, which is noted, not raised.
bool FinishStartup(Model& model);

// The close sequence: saves the settings file and nothing else (open ports, the timers and a
// running job are left alone; the job file stays as it is). A FileError propagates, and the
// front end then stays open.
void RunCloseSequence(Model& model);

}  // namespace tamarind
