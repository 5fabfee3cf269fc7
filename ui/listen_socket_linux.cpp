/*
 * Linux socket calls over the POSIX API. Every socket is created or accepted non-blocking and
 * close-on-exec, and each wait is one poll() call. errno outcomes become a byte count or one of
 * the header's two negative codes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ui/listen_socket.h"

namespace tamarind {

Listening ListenOn(const std::string& host, int port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // Both address views share one sockaddr_storage; IPv4 is tried first, then IPv6, and `length`
  // records which view was filled so that bind reads the right size.
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
  } else {
    return {kNoSocket, "not a numeric address"};
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {kNoSocket, std::strerror(errno)};
  const int on = 1;
  // SO_REUSEADDR lets a restarted server bind the port while old connections linger; its result is
  // not used.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    close(fd);
    return {kNoSocket, std::strerror(error)};
  }
  return {fd, ""};
}

int LocalPort(SocketId listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&address), &length) !=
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
  const int fd =
      accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

void WaitForSockets(std::span<SocketWait> sockets, int milliseconds) {
  std::vector<pollfd> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    polled[i].fd = static_cast<int>(sockets[i].socket);
    polled[i].events = static_cast<short>((sockets[i].want_read ? POLLIN : 0) |
                                          (sockets[i].want_write ? POLLOUT : 0));
  }
  // On a timeout (0) or an error (-1), every entry comes out not ready, whatever revents holds.
  const int ready = poll(polled.data(), polled.size(), milliseconds);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    // poll also reports errors and hang-ups in revents unasked, so a failed socket counts as
    // ready.
    sockets[i].ready = ready > 0 && polled[i].revents != 0;
  }
}

long ReceiveSome(SocketId socket, char* bytes, std::size_t size) {
  const ssize_t got = recv(static_cast<int>(socket), bytes, size, 0);
  if (got > 0) return static_cast<long>(got);
  // EINTR counts as would-block, so the caller tries again later; recv returning 0 (peer closed)
  // falls through to kConnectionEnded.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kWouldBlock;
  return kConnectionEnded;
}

long SendSome(SocketId socket, const char* bytes, std::size_t size) {
  // With MSG_NOSIGNAL a send to a closed peer fails with EPIPE instead, which ends here as
  // kConnectionEnded.
  const ssize_t sent = send(static_cast<int>(socket), bytes, size, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<long>(sent);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kWouldBlock;
  return kConnectionEnded;
}

void CloseSocket(SocketId socket) {
  // kNoSocket is skipped, so callers may close a socket they never got.
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

}  // namespace tamarind
