#include "testing/silent_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "testing/loopback.h"

namespace tamarind::testing {
namespace {

std::uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The port of an address of /proc/net/tcp ("0100007F:1F90").
std::uint16_t PortOf(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
}

constexpr const char* kSynSent = "02";

}  // namespace

SilentHost::SilentHost() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in any_port = LoopbackAddress(0);
  ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port);
  ::listen(listener_.get(), 0);
  port_ = LocalPort(listener_.get());
  // With a backlog of 0 the queue holds one connection; the fillers after it are dropped already.
  for (int i = 0; i < 3; ++i) {
    UniqueDescriptor filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(port_);
    ::connect(filler.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    filler_ports_.push_back(LocalPort(filler.get()));
    fillers_.push_back(std::move(filler));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshakes on loopback
}

std::string SilentHost::Address(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

int SilentHost::ConnectionsWaiting() const {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  // Counted by their own ports: the kernel writes the table a page at a time, and a connection
  // that moves in its hash table between two pages is listed twice.
  std::set<std::uint16_t> waiting;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    if (state != kSynSent || PortOf(remote) != port_) continue;
    if (std::ranges::find(filler_ports_, PortOf(local)) != filler_ports_.end()) continue;
    waiting.insert(PortOf(local));
  }
  return static_cast<int>(waiting.size());
}

int SilentHost::MostWaitingWhile(const std::function<void()>& work) const {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
  });
  int most = 0;
  while (!done) {
    most = std::max(most, ConnectionsWaiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  return most;
}

}  // namespace tamarind::testing
