#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_descriptor.h"
#include "testing/pty_device.h"

namespace tamarind::testing {

// What a hostile or broken peer does. The port-control ones answer each setting the client asks
// for with the value asked (unless they never answer), so an open succeeds where it can; what
// they send besides is the attack.
enum class HostileBehaviour {
  OptionStorm,            // IAC WILL 99 without end, from the connection on, between its answers
  NopFlood,               // IAC NOP without end, from the connection on, between its answers
  EndlessSubNegotiation,  // answers the settings, then IAC SB 44 and bytes that never end
  FloodAtOpen,            // never answers the settings: data without end from the connection on
  FloodInJob,             // answers the settings, then data without end
  RawFlood,               // a plain TCP server: data without end from the connection on
};

// The behaviour's name as the benchmark and the peer program spell it ("option-storm"), and back.
const char* NameOf(HostileBehaviour behaviour);
bool BehaviourNamed(const std::string& name, HostileBehaviour& behaviour);

// A server on 127.0.0.1 that behaves as `behaviour` says, on a thread of its own, until it is
// destroyed. It serves one connection at a time and takes the next when the client goes. What
// it received is kept (the first MiB of each connection, telnet layer and all) so that a test
// can check what the client answered, and the lines it got (the data up to each CR) are stamped
// with the time they came, so that a benchmark can tell whether the steps were on time.
class HostileServer {
 public:
  explicit HostileServer(HostileBehaviour behaviour, std::uint16_t port = 0);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "rfc2217://127.0.0.1:P", or "socket://127.0.0.1:P" for the plain TCP server.
  std::string Address() const;

  // Every byte received on the connections so far, up to the first MiB of each.
  std::string Received() const;
  // How many connections were accepted, and how many bytes of attack were sent in all.
  int Connections() const { return connections_.load(); }
  std::uint64_t BytesSent() const { return sent_.load(); }
  // When each line (data ended by CR) came.
  std::vector<std::chrono::steady_clock::time_point> LineTimes() const;

 private:
  void Serve();
  void ServeOne(int client);

  HostileBehaviour behaviour_;
  UniqueDescriptor listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::uint64_t> sent_{0};
  mutable std::mutex mutex_;
  std::string received_;
  std::vector<std::chrono::steady_clock::time_point> line_times_;
  std::thread thread_;
};

// A pseudo-terminal device that answers without end: from its start it writes as fast as the pty
// takes, on a thread of its own, until it is destroyed. The lines the program writes to it are
// stamped with the time they came, as the server does. Made with `flood` false it says nothing
// and only stamps the lines: the quiet device of the runs that try the files instead.
class FloodingPty {
 public:
  explicit FloodingPty(bool flood = true);
  ~FloodingPty();
  FloodingPty(const FloodingPty&) = delete;
  FloodingPty& operator=(const FloodingPty&) = delete;

  const std::string& path() const { return device_.path(); }
  std::uint64_t BytesSent() const { return sent_.load(); }
  std::vector<std::chrono::steady_clock::time_point> LineTimes() const;

 private:
  PtyDevice device_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> line_times_;
  std::thread thread_;
};

}  // namespace tamarind::testing
