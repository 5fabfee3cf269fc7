#pragma once

#include <cstdint>

#include "ports/port_handle.h"

namespace tamarind {

// What a front end's wait can watch to learn that an open port has bytes: the descriptor a
// local port was opened on, or the socket of a port on another machine (Linux: a file
// descriptor for poll; Windows: the comm handle or the socket). -1 for no port.
std::intptr_t ReadinessDescriptor(PortHandle handle);

}  // namespace tamarind
