#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tamarind::testing {

// A free TCP port on 127.0.0.1: bound once and let go, so free unless another program takes it
// in the meantime.
std::uint16_t FreeLoopbackPort();

// A private ser2net serving devices on 127.0.0.1, as a test's server of ports on another
// machine: started in the foreground with its own configuration and pid file in `folder`, never
// the system's service, and stopped when the object ends.
class Ser2net {
 public:
  enum class Accepter { PortControl, RawTcp };
  struct Connection {
    Accepter accepter = Accepter::RawTcp;
    std::string device;  // a pty's path, or one that does not exist
  };

  // Starts it and returns once every connection accepts; throws when it does not start.
  Ser2net(std::vector<Connection> connections, std::filesystem::path folder);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // The port map's text for connection `index`: "rfc2217://127.0.0.1:P" or "socket://…".
  std::string Address(std::size_t index) const;

  // Stops the server (SIGTERM) and waits for it to end: its connections close.
  void Stop();
  // Starts it again with the same configuration.
  void Start();

 private:
  std::vector<Connection> connections_;
  std::vector<std::uint16_t> ports_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace tamarind::testing
