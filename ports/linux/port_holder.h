#pragma once

#include <sys/types.h>

#include <string>

// Who holds a busy port, as far as the system lets this user see: root sees every process,
// another user only their own.
namespace tamarind::port_holder {

// "ModemManager (pid 812)", or "process 812" when its name cannot be read.
std::string Describe(pid_t pid);

// The process that has `device` locked (flock), else the one other process that has it open,
// found among the open files in /proc, when every process's files could be seen. 0 when none can
// be named for certain: then it is "another program".
pid_t FindHolder(const std::string& device);

}  // namespace tamarind::port_holder
