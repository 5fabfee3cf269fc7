#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_descriptor.h"

namespace tamarind::testing {

// A host that does not answer, on loopback: a listening socket on 127.0.0.1 whose accept queue is
// full and never served, so the kernel drops every further connection request unanswered, as a
// silent host does; a client's connect waits until its own bound.
class SilentHost {
 public:
  SilentHost();

  std::uint16_t port() const { return port_; }
  // "rfc2217://127.0.0.1:P" or "socket://127.0.0.1:P" as the port map writes it.
  std::string Address(const std::string& scheme = "rfc2217") const;

  // How many connections to it are waiting for an answer now (the system's sockets in the
  // SYN-SENT state towards its port, its own fillers left out): connects made together are all
  // waiting at once, connects made one after another one at a time.
  int ConnectionsWaiting() const;

  // Runs `work` on a thread of its own and watches ConnectionsWaiting from the side until it
  // returns: the most connections seen waiting at once.
  int MostWaitingWhile(const std::function<void()>& work) const;

 private:
  UniqueDescriptor listener_;
  std::uint16_t port_ = 0;
  std::vector<UniqueDescriptor> fillers_;
  std::vector<std::uint16_t> filler_ports_;
};

}  // namespace tamarind::testing
