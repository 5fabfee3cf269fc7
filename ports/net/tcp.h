#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The few socket calls a network port needs, each platform's own: ports/linux/tcp_linux.cpp
// (plain sockets), ports/win32/tcp_win32.cpp (Winsock). Every socket is non-blocking: nothing
// here waits except WaitReady, and that only as long as it is told.
namespace tamarind::net::tcp {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum class ConnectState {
  Connecting,  // under way: wait until the socket is writable, then ask ConnectResult
  Connected,
  Refused,      // nothing listens there
  Unreachable,  // no route to the host, the network is down
  UnknownHost,  // the name does not resolve
  Failed,       // anything else
};

struct Started {
  Socket socket = kNoSocket;  // kNoSocket unless Connecting or Connected
  ConnectState state = ConnectState::Failed;
  std::string why;  // the system's words when it failed
};

// Resolves `host` (an address at once, a name through the system's resolver; IPv4 addresses
// tried before IPv6) and starts a connection to it without waiting.
Started StartConnect(const std::string& host, std::uint16_t port);

// How a connection that was under way ended, once its socket was writable or failed; `why` gets
// the system's words when it did not connect.
ConnectState ConnectResult(Socket socket, std::string& why);

// One socket to wait for and what came of it.
struct Wait {
  Socket socket = kNoSocket;
  bool for_reading = false;
  bool for_writing = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;  // an error or hang-up: reading or ConnectResult tells which
};

// Waits at most `timeout` until one of the sockets is ready as asked, and marks which are.
void WaitReady(std::span<Wait> waits, std::chrono::milliseconds timeout);

// What a send or receive did: a count of bytes (> 0), or none and why not. Closed is the server
// closing or resetting the connection, Failed any other error of it; `why` then has the system's
// words, locale-independent, except for a plain close, which has none.
enum class Flow { Moved, WouldBlock, Closed, Failed };
struct Transfer {
  Flow flow = Flow::Failed;
  std::size_t count = 0;
  std::string why;
};

// Sends what the socket takes now.
Transfer Send(Socket socket, std::string_view bytes);
// Receives what is waiting now, at most `size` bytes; Closed when the peer has closed.
Transfer Receive(Socket socket, char* buffer, std::size_t size);

void Close(Socket socket);

// Whether a request to stop the program waits to be taken: on Linux a SIGTERM, SIGINT or SIGHUP
// pending while blocked, as the windowless front end blocks them to read them in its own loop.
// An open or a write wait that sees one gives up, so that the front end gets control back and
// acts on it at once. Where a front end takes its stop requests otherwise (the window's signal
// handler, Windows' console handler), none is ever seen here and the bounds alone hold.
bool StopPending();

}  // namespace tamarind::net::tcp
