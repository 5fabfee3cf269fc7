#pragma once

#include <chrono>
#include <string>

namespace tamarind::testing {

// A plain TCP client on 127.0.0.1 for tests of the program's own servers: it sends what the
// test says, as a browser or a hostile client would, and reads what comes back.
class TcpClient {
 public:
  explicit TcpClient(int port);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Sends all of `bytes`; a connection the server closed is noted, never a signal.
  void Send(const std::string& bytes);
  // Everything the server sends until it closes the connection, waiting at most `timeout`.
  std::string ReadUntilClosed(std::chrono::milliseconds timeout);
  // Whether the server has closed the connection (seen by a send or a read).
  bool Closed();

  // Lets this process have as many descriptors as the system allows it, for tests that open
  // many connections at once.
  static void RaiseDescriptorLimit();

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace tamarind::testing
