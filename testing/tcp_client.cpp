/*
 * Opens one blocking TCP connection to a loopback port in the constructor and keeps a closed_ flag
 * that Send, ReadUntilClosed and Closed each set once they see the peer gone. Once it is set, Send
 * sends nothing and ReadUntilClosed returns an empty string at once. The descriptor is closed only
 * in the destructor, so a connection seen as closed still holds its descriptor until then.
 */
#include "testing/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tamarind::testing {

TcpClient::TcpClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The destructor does not run for a constructor that throws, so the descriptor is closed here
  // before throwing.
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    throw std::runtime_error("connect failed");
  }
}

TcpClient::~TcpClient() {
  close(fd_);
}

void TcpClient::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size() && !closed_) {
    // MSG_NOSIGNAL turns a send to a reset connection into an error return instead of SIGPIPE; a
    // partial send moves `sent` on and loops for the rest.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
}

std::string TcpClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  std::string got;
  // One deadline for the whole call, so several polls together wait at most `timeout`.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd polled{fd_, POLLIN, 0};
    // A poll that times out or fails ends the read with what was gathered but leaves closed_
    // false.
    if (poll(&polled, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool TcpClient::Closed() {
  if (closed_) return true;
  pollfd polled{fd_, POLLIN, 0};
  // With a zero wait and a peeked byte, pending data is left for ReadUntilClosed; only a read of 0
  // or an error marks the connection closed.
  if (poll(&polled, 1, 0) > 0) {
    char byte;
    if (recv(fd_, &byte, 1, MSG_PEEK) <= 0) closed_ = true;
  }
  return closed_;
}

void TcpClient::RaiseDescriptorLimit() {
  rlimit limit{};
  // Raises the soft limit to the hard one; a failing setrlimit is ignored.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace tamarind::testing
