// Sockets on Linux for the network ports: non-blocking, no SIGPIPE, no delay for short lines.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ports/net/tcp.h"

namespace tamarind::net::tcp {
namespace {

// Maps a connect errno to a state: 0 means connected at once, EINPROGRESS means a non-blocking
// connect still under way, and any errno not listed becomes Failed.
ConnectState StateOf(int error) {
  switch (error) {
    case 0:
      return ConnectState::Connected;
    case EINPROGRESS:
      return ConnectState::Connecting;
    case ECONNREFUSED:
      return ConnectState::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case ETIMEDOUT:
      return ConnectState::Unreachable;
    default:
      return ConnectState::Failed;
  }
}

int Fd(Socket socket) {
  return static_cast<int>(socket);
}

// A broken connection's error in the words and name glibc keeps, whatever the locale:
// "Connection reset by peer (ECONNRESET)".
Transfer Broken(Flow flow, int error) {
  // These glibc calls ignore the locale and give null for an unknown number; then only the bare
  // number is said.
  const char* description = ::strerrordesc_np(error);
  const char* name = ::strerrorname_np(error);
  std::string why = description != nullptr ? description : "error " + std::to_string(error);
  if (name != nullptr) why += std::string(" (") + name + ")";
  return {flow, 0, why};
}

}  // namespace

Started StartConnect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV takes the decimal port string without a service lookup; AI_ADDRCONFIG leaves
  // out address families this machine has no address for.
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    return {kNoSocket, ConnectState::UnknownHost, ::gai_strerror(resolved)};
  }
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    addresses.push_back(entry);
  }
  std::stable_sort(addresses.begin(), addresses.end(), [](const addrinfo* a, const addrinfo* b) {
    return a->ai_family == AF_INET && b->ai_family != AF_INET;
  });
  // Returned unchanged only when the resolver gave no address; each failed attempt overwrites it,
  // so the last address's failure is what is returned.
  Started started{kNoSocket, ConnectState::UnknownHost, "no address"};
  for (const addrinfo* address : addresses) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
      started = {kNoSocket, ConnectState::Failed, std::strerror(errno)};
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A non-blocking connect usually gives EINPROGRESS, which counts as started; its outcome is
    // read later through ConnectResult.
    const int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    const ConnectState state = StateOf(error);
    if (state == ConnectState::Connected || state == ConnectState::Connecting) {
      started = {fd, state, ""};
      break;
    }
    ::close(fd);
    started = {kNoSocket, state, std::strerror(error)};
  }
  ::freeaddrinfo(found);
  return started;
}

ConnectState ConnectResult(Socket socket, std::string& why) {
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR holds the pending connect's outcome; if getsockopt itself fails, its own errno stands
  // in. `why` is written only for an error.
  if (::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) why = std::strerror(error);
  return StateOf(error);
}

void WaitReady(std::span<Wait> waits, std::chrono::milliseconds timeout) {
  std::vector<pollfd> polled;
  polled.reserve(waits.size());
  for (const Wait& wait : waits) {
    const short events =
        static_cast<short>((wait.for_reading ? POLLIN : 0) | (wait.for_writing ? POLLOUT : 0));
    polled.push_back({Fd(wait.socket), events, 0});
  }
  // A negative timeout is clamped to 0, so poll only checks and never waits without end.
  const int count =
      ::poll(polled.data(), polled.size(),
             static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // When poll fails or times out, every entry reads as neither readable, writable nor failed.
    const short events = count > 0 ? polled[i].revents : 0;
    waits[i].readable = (events & POLLIN) != 0;
    waits[i].writable = (events & POLLOUT) != 0;
    waits[i].failed = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
}

Transfer Send(Socket socket, std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) return {Flow::Moved, static_cast<std::size_t>(sent), ""};
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return {Flow::WouldBlock, 0, ""};
    // A peer that went away (EPIPE, ECONNRESET) is Closed, with its reason; any other error is
    // Failed.
    return Broken(errno == EPIPE || errno == ECONNRESET ? Flow::Closed : Flow::Failed, errno);
  }
}

Transfer Receive(Socket socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t received = ::recv(Fd(socket), buffer, size, 0);
    if (received > 0) return {Flow::Moved, static_cast<std::size_t>(received), ""};
    if (received == 0) return {Flow::Closed, 0, ""};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Flow::WouldBlock, 0, ""};
    return Broken(errno == ECONNRESET ? Flow::Closed : Flow::Failed, errno);
  }
}

void Close(Socket socket) {
  ::close(Fd(socket));
}

// Handles no signal: only tells whether SIGTERM, SIGINT or SIGHUP waits undelivered, which happens
// while that signal is blocked.
bool StopPending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return ::sigismember(&pending, SIGTERM) == 1 || ::sigismember(&pending, SIGINT) == 1 ||
         ::sigismember(&pending, SIGHUP) == 1;
}

}  // namespace tamarind::net::tcp
