#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ports/device_control.h"
#include "ports/port_handle.h"

// Ports on other machines: a serial device server or a program that serves a device over TCP,
// either with port control (rfc2217://HOST:PORT) or as plain bytes (socket://HOST:PORT). Their
// handles are told apart from local ones by IsNetworkPort; the port channel sends each call to
// the right side, so nothing above it knows which kind a port is.
namespace tamarind::net {

// How long a connection may take to be made.
inline constexpr std::chrono::milliseconds kConnectBound{2000};
// How long a server may take to answer the settings, once connected.
inline constexpr std::chrono::milliseconds kAnswerBound{2000};
// How long a plain TCP open listens after connecting: a server that cannot open its device says
// so and closes at once, and the open then fails with its words.
inline constexpr std::chrono::milliseconds kPlainSettle{100};

// How long one step's reads of the network ports may take together. A server that sends as fast
// as it is read gets its share of this and no more, so the step ends on time; what it sent
// meanwhile waits in the connection for the next read.
inline constexpr std::chrono::milliseconds kReadBound{40};

struct NetworkOpenRequest {
  std::string device;      // the map's text, "rfc2217://HOST:PORT" or "socket://HOST:PORT"
  DeviceControl settings;  // asked of a port-control server; a plain one only bounds writes by it
};

// Opens all the requests together: every connection is started at once and all are waited for
// together, so the whole takes about one bound however many hosts do not answer. A port-control
// port opens once every setting is answered with the value asked; a differing answer, no
// answer, a refused or unanswered connection, or a server that closes (its text is the reason)
// each give no port and the reason. One outcome per request, in order. The bounds hold whatever
// the servers send: the connections are read in turns of a few hundred KiB, each checking its
// deadline, and what a plain server sends while the open listens is kept up to the answer cap
// (kAnswerKeptBytes), the rest dropped and counted at the first read.
std::vector<OpenOutcome> OpenNetworkPorts(std::span<const NetworkOpenRequest> requests);

bool IsNetworkPort(PortHandle handle);

void CloseNetworkPort(PortHandle handle);

// What the server has sent, its telnet layer taken off, read without blocking until nothing more
// waits or `deadline` has passed (at least one read of the socket is made, so the port's share of
// a step is never nothing); the server's option requests are answered on the way. Up to the
// answer cap (kAnswerKeptBytes) is kept in `buffer`, what is read beyond it is dropped and counted
// in the read's `dropped`. A connection the server closed, or one that failed, is the port's loss
// ("connection closed by the server"), given with the bytes that came before it; from then on
// every read and write of the port gives the same loss and nothing more goes over it, until the
// port is closed.
PortRead ReadNetworkPort(PortHandle handle, std::string& buffer,
                         std::chrono::steady_clock::time_point deadline);

// The share of the time left until `deadline` that the next of `ports_left` ports gets.
std::chrono::steady_clock::time_point ShareOf(std::chrono::steady_clock::time_point deadline,
                                              std::size_t ports_left);

// The socket a network port's bytes come in on, for a wait on it; -1 for an unknown handle. A
// server's telnet talk also wakes such a wait, and bytes taken in before a write wait unseen
// until the next read.
std::intptr_t NetworkPortSocket(PortHandle handle);

// A step's writes to network ports: begun without waiting, so that the local ports can be
// written in the meantime, then finished, each port within the same bound a local port of its
// speed gets (WriteWaitLimit), counted from when it stopped taking bytes. A port whose connection
// has gone (found now, or by an earlier read or write) gets nothing and is a loss.
class NetworkWrites {
 public:
  // Sends each port what its connection takes now (0xFF doubled on port control); what the
  // server sent meanwhile is first taken in for the next read, which is how a closed connection
  // is found before anything is written to it. Ports that are not network ones are left alone.
  explicit NetworkWrites(std::span<const PortWrite> writes);
  // Waits for the ports still taking bytes, all together, each until it is done or its bound
  // has passed; the rest is given up. Returns the writes whose connection has gone, not
  // necessarily in the order given.
  std::vector<PortLoss> Finish();

 private:
  // One port's bytes as they go out, and what of them is still to go.
  struct Stalled {
    PortHandle port;
    std::string_view whole;
    std::string_view rest;
    std::size_t escape_base = 0;  // where the escaped data starts (after a completed half pair)
    std::chrono::steady_clock::time_point deadline;
  };
  // Gives up the rest of a write, remembering a doubled 0xFF cut in half.
  static void GiveUp(const Stalled& write);
  std::vector<std::string> escaped_;
  std::vector<Stalled> stalled_;
  std::vector<PortLoss> lost_;
};

}  // namespace tamarind::net
