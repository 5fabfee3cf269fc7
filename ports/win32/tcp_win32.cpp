// Sockets on Windows for the network ports: Winsock, non-blocking, no delay for short lines.
// select() is used to wait, as it reports a failed connection where WSAPoll on older systems
// does not.
#define FD_SETSIZE 128  // more than thirty ports' sockets in one wait
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

#include "ports/net/tcp.h"

namespace tamarind::net::tcp {
namespace {

// Winsock is started once, before the first socket, and left running until the program ends.
bool WinsockStarted() {
  // A function-local static is initialised once and thread-safely, so WSAStartup runs at most
  // once; a failed start is cached too and never retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Sock(Socket socket) {
  return static_cast<SOCKET>(socket);
}

// Maps an error from connect or from SO_ERROR. WSAEWOULDBLOCK is what a non-blocking connect gives
// while the handshake is still under way.
ConnectState StateOf(int error) {
  switch (error) {
    case 0:
      return ConnectState::Connected;
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
      return ConnectState::Connecting;
    case WSAECONNREFUSED:
      return ConnectState::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case WSAETIMEDOUT:
      return ConnectState::Unreachable;
    default:
      return ConnectState::Failed;
  }
}

// Falls back to "error N" when the system has no text. The loop strips every trailing CR, LF and
// period so Broken can append " (N)" right after the words.
std::string SystemWords(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words =
      length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == '.')) {
    words.pop_back();
  }
  return words;
}

// A broken connection's error in the system's words and its number: "An existing connection was
// forcibly closed by the remote host (10054)".
Transfer Broken(Flow flow, int error) {
  return {flow, 0, SystemWords(error) + " (" + std::to_string(error) + ")"};
}

}  // namespace

Started StartConnect(const std::string& host, std::uint16_t port) {
  if (!WinsockStarted()) return {kNoSocket, ConnectState::Failed, "Winsock did not start"};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  // The port goes in as a service string, so getaddrinfo fills in the port of every address it
  // returns.
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) return {kNoSocket, ConnectState::UnknownHost, SystemWords(resolved)};
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    addresses.push_back(entry);
  }
  // Puts IPv4 addresses first and keeps the resolver's order within each family; the comparator
  // only splits the list into two classes, so it is a valid ordering.
  std::stable_sort(addresses.begin(), addresses.end(), [](const addrinfo* a, const addrinfo* b) {
    return a->ai_family == AF_INET && b->ai_family != AF_INET;
  });
  // The result when no address was found. Each failing address overwrites it, so the last failure
  // is what is returned.
  Started started{kNoSocket, ConnectState::UnknownHost, "no address"};
  for (const addrinfo* address : addresses) {
    const SOCKET sock = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (sock == INVALID_SOCKET) {
      started = {kNoSocket, ConnectState::Failed, SystemWords(WSAGetLastError())};
      continue;
    }
    u_long non_blocking = 1;
    // The socket is made non-blocking before connect, so connect returns at once with
    // WSAEWOULDBLOCK instead of waiting for the handshake.
    ioctlsocket(sock, FIONBIO, &non_blocking);
    const BOOL on = TRUE;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const int error = connect(sock, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0
                          ? 0
                          : WSAGetLastError();
    const ConnectState state = StateOf(error);
    // The first address that connects or starts connecting wins and its socket stays open; every
    // other socket is closed.
    if (state == ConnectState::Connected || state == ConnectState::Connecting) {
      started = {static_cast<Socket>(sock), state, ""};
      break;
    }
    closesocket(sock);
    started = {kNoSocket, state, SystemWords(error)};
  }
  freeaddrinfo(found);
  return started;
}

// SO_ERROR is also 0 while a connect is still under way, so the Connected this gives means
// something only once WaitReady has flagged the socket.
ConnectState ConnectResult(Socket socket, std::string& why) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
      0) {
    error = WSAGetLastError();
  }
  // On success `why` is left as the caller had it.
  if (error != 0) why = SystemWords(error);
  return StateOf(error);
}

// Every socket goes into the failing set, because Winsock reports a failed non-blocking connect
// there. select ignores its first argument on Windows.
void WaitReady(std::span<Wait> waits, std::chrono::milliseconds timeout) {
  fd_set reading;
  fd_set writing;
  fd_set failing;
  FD_ZERO(&reading);
  FD_ZERO(&writing);
  FD_ZERO(&failing);
  for (const Wait& wait : waits) {
    if (wait.for_reading) FD_SET(Sock(wait.socket), &reading);
    if (wait.for_writing) FD_SET(Sock(wait.socket), &writing);
    FD_SET(Sock(wait.socket), &failing);
  }
  // A negative time-out is clamped to 0, which polls without waiting. For example, 1500 ms becomes
  // {1 s, 500000 µs}.
  const long ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int count = select(0, &reading, &writing, &failing, &limit);
  // select returns 0 on time-out and -1 on error, and both clear every flag. On success it has
  // rewritten the sets in place to hold only the ready sockets.
  for (Wait& wait : waits) {
    wait.readable = count > 0 && FD_ISSET(Sock(wait.socket), &reading);
    wait.writable = count > 0 && FD_ISSET(Sock(wait.socket), &writing);
    wait.failed = count > 0 && FD_ISSET(Sock(wait.socket), &failing);
  }
}

Transfer Send(Socket socket, std::string_view bytes) {
  // The length is capped at 2^30 to fit an int. A short send is reported as Moved with its count,
  // and the rest is left for another call.
  const int asked = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  const int sent = send(Sock(socket), bytes.data(), asked, 0);
  if (sent > 0) return {Flow::Moved, static_cast<std::size_t>(sent), ""};
  const int error = WSAGetLastError();
  // A send of 0 bytes is treated like a full buffer rather than a break.
  if (sent == 0 || error == WSAEWOULDBLOCK) return {Flow::WouldBlock, 0, ""};
  return Broken(error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN
                    ? Flow::Closed
                    : Flow::Failed,
                error);
}

Transfer Receive(Socket socket, char* buffer, std::size_t size) {
  const int asked = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int received = recv(Sock(socket), buffer, asked, 0);
  if (received > 0) return {Flow::Moved, static_cast<std::size_t>(received), ""};
  // A zero-byte receive is the peer's orderly shutdown.
  if (received == 0) return {Flow::Closed, 0, ""};
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return {Flow::WouldBlock, 0, ""};
  return Broken(error == WSAECONNRESET || error == WSAECONNABORTED ? Flow::Closed : Flow::Failed,
                error);
}

void Close(Socket socket) {
  closesocket(Sock(socket));
}

// On this platform nothing here ever asks for a stop.
bool StopPending() {
  return false;  // the console's control handler runs on a thread of its own, not here
}

}  // namespace tamarind::net::tcp
