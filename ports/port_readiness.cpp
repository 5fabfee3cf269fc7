/*
 * Gives a network port's socket, otherwise the handle's own value, -1 included.
 */
#include "ports/port_readiness.h"

#include "ports/net/network_port.h"

namespace tamarind {

std::intptr_t ReadinessDescriptor(PortHandle handle) {
  if (net::IsNetworkPort(handle)) return net::NetworkPortSocket(handle);
  return handle.value;
}

}  // namespace tamarind
