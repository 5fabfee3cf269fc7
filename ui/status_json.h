#pragma once

#include <string>

#include "ui/rig_watch.h"

namespace tamarind {

// The rig's status as one JSON document: the program, its version and folder, the job's progress
// and checks, and each port with its device, settings, state and reason, losses and latest
// record. Bytes from devices, job lines and files are in the log's escape notation (valid UTF-8
// kept as written).
std::string StatusJson(const RigSnapshot& rig);

}  // namespace tamarind
