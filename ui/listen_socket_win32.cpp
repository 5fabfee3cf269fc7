/*
 * Windows socket calls over Winsock. Winsock is started once, on the first ListenOn. Sockets are
 * switched to non-blocking with ioctlsocket, and waits go through WSAPoll. Failures become the
 * system's own message in UTF-8, or one of the header's negative codes.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "ui/listen_socket.h"

namespace tamarind {
namespace {

// Turns an error code into the system's message as UTF-8, keeping "error " plus the code when the
// system has no text or it converts to nothing.
std::string SystemWords(int error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = "error " + std::to_string(error);
  if (text != nullptr) {
    // A null buffer asks for the size the UTF-8 form needs, its terminating null included (input
    // length -1 means null-terminated). So size - 1 characters are made room for, and the second
    // call's null lands in the string's own terminator.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      words.assign(static_cast<std::size_t>(size - 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, text, -1, words.data(), size, nullptr, nullptr);
      while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    }
    LocalFree(text);
  }
  return words;
}

void StartWinsock() {
  // The function-local static runs WSAStartup once, even with several callers. A failed start is
  // not reported here; it shows later as the socket call's error.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

Listening ListenOn(const std::string& host, int port) {
  StartWinsock();
  sockaddr_storage address{};
  int length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<u_short>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<u_short>(port));
    length = sizeof *v6;
  } else {
    return {kNoSocket, "not a numeric address"};
  }
  // Unlike the Linux call, creation cannot ask for non-blocking; ioctlsocket switches it below.
  const SOCKET s = socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {kNoSocket, SystemWords(WSAGetLastError())};
  // Exclusive: no other program may take the same address and port from under it.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  u_long non_blocking = 1;
  // The chain stops at the first call that fails. WSAGetLastError is read before closesocket, so
  // the cleanup cannot replace the error.
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0 ||
      bind(s, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(s, 64) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    return {kNoSocket, SystemWords(error)};
  }
  return {static_cast<SocketId>(s), ""};
}

int LocalPort(SocketId listener) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&address), &length) !=
      0) {
    // 0 is returned when the socket's address cannot be read.
    return 0;
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

SocketId AcceptConnection(SocketId listener) {
  const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long non_blocking = 1;
  // Accepted sockets are switched to non-blocking too, as every socket here must be; the switch's
  // result is not used.
  ioctlsocket(s, FIONBIO, &non_blocking);
  return static_cast<SocketId>(s);
}

void WaitForSockets(std::span<SocketWait> sockets, int milliseconds) {
  std::vector<WSAPOLLFD> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    polled[i].fd = static_cast<SOCKET>(sockets[i].socket);
    polled[i].events = static_cast<SHORT>((sockets[i].want_read ? POLLRDNORM : 0) |
                                          (sockets[i].want_write ? POLLWRNORM : 0));
  }
  const int ready = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), milliseconds);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    // Any revents bit counts, errors and hang-ups included; on a timeout or error, every entry
    // comes out not ready.
    sockets[i].ready = ready > 0 && polled[i].revents != 0;
  }
}

long ReceiveSome(SocketId socket, char* bytes, std::size_t size) {
  // The size is narrowed to int, as Winsock's recv takes it. Only WSAEWOULDBLOCK counts as
  // would-block; any other error, or 0 for a closed peer, is kConnectionEnded.
  const int got = recv(static_cast<SOCKET>(socket), bytes, static_cast<int>(size), 0);
  if (got > 0) return got;
  if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return kWouldBlock;
  return kConnectionEnded;
}

long SendSome(SocketId socket, const char* bytes, std::size_t size) {
  // Winsock raises no signal for a gone peer, so no flag is needed for it.
  const int sent = send(static_cast<SOCKET>(socket), bytes, static_cast<int>(size), 0);
  if (sent >= 0) return sent;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return kWouldBlock;
  return kConnectionEnded;
}

void CloseSocket(SocketId socket) {
  if (socket != kNoSocket) closesocket(static_cast<SOCKET>(socket));
}

}  // namespace tamarind
