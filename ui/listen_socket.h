#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/outcome.h"

namespace tamarind {

// The few socket calls of the status server, behind one header so that each platform supplies
// its own (listen_socket_linux.cpp, listen_socket_win32.cpp). Every socket is non-blocking: no
// call here waits, but WaitForSockets, and that only up to its time limit.
using SocketId = std::intptr_t;
inline constexpr SocketId kNoSocket = -1;

// A TCP socket listening on `host` (a numeric IPv4 or IPv6 address) and `port`.
struct Listening {
  SocketId socket = kNoSocket;
  std::string why_not;  // when it could not, in the system's words
};
Listening ListenOn(const std::string& host, int port);

// The TCP port a listening socket has (the one the system chose, when asked for port 0).
int LocalPort(SocketId listener);

// A waiting connection, or kNoSocket when there is none.
SocketId AcceptConnection(SocketId listener);

struct SocketWait {
  SocketId socket = kNoSocket;
  bool want_read = false;
  bool want_write = false;
  bool ready = false;  // set by WaitForSockets: readable, writable or failed as asked
};
// Waits until one of `sockets` is ready or `milliseconds` passed.
void WaitForSockets(std::span<SocketWait> sockets, int milliseconds);

// What a receive or send moved: bytes (0 … size), or that the socket would block, or that the
// peer closed or the connection failed.
inline constexpr long kWouldBlock = -1;
inline constexpr long kConnectionEnded = -2;
long ReceiveSome(SocketId socket, char* bytes, std::size_t size);
// Never raises a signal when the peer has gone.
long SendSome(SocketId socket, const char* bytes, std::size_t size);

void CloseSocket(SocketId socket);

}  // namespace tamarind
