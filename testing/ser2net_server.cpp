#include "testing/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/loopback.h"
#include "testing/poll_until.h"

extern char** environ;

namespace tamarind::testing {
namespace {

bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The Debian package puts it in /usr/sbin, which an ordinary user's PATH may lack.
std::string Ser2netProgram() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "ser2net";
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

Ser2net::Ser2net(std::vector<Connection> connections, std::filesystem::path folder)
    : connections_(std::move(connections)), folder_(std::move(folder)) {
  std::ofstream config(folder_ / "ser2net.yaml");
  config << "%YAML 1.1\n---\n";
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    ports_.push_back(FreeLoopbackPort());
    const bool control = connections_[i].accepter == Accepter::PortControl;
    config << "connection: &port" << i << "\n"
           << "  accepter: " << (control ? "telnet(rfc2217)," : "") << "tcp,127.0.0.1," << ports_[i]
           << "\n"
           << "  connector: serialdev," << connections_[i].device
           << ",9600n81,local\n"
           // A new connection takes the device over from one the server has not yet seen end
           // (a port closed and opened again at once), as the README's configuration does.
           << "  options:\n    chardelay: false\n    kickolduser: true\n";
  }
  config.close();
  Start();
}

Ser2net::~Ser2net() {
  Stop();
}

std::string Ser2net::Address(std::size_t index) const {
  const bool control = connections_[index].accepter == Accepter::PortControl;
  return std::string(control ? "rfc2217" : "socket") +
         "://127.0.0.1:" + std::to_string(ports_[index]);
}

std::size_t Ser2net::UnreadByClient(std::size_t index) const {
  // /proc/net/tcp: "sl local rem st tx_queue:rx_queue …", addresses and counts in hex. The client
  // is the established socket whose remote end is the server's port.
  constexpr const char* kEstablished = "01";
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  std::size_t unread = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    if (state != kEstablished) continue;
    if (std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) != ports_[index]) continue;
    unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return unread;
}

void Ser2net::Start() {
  const std::string program = Ser2netProgram();
  const std::string config = (folder_ / "ser2net.yaml").string();
  const std::string pid_file = (folder_ / "ser2net.pid").string();
  const std::string log = (folder_ / "ser2net.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // It says "Unable to start mdns" and the like: kept in a file, not in the test's output.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> arguments{const_cast<char*>(program.c_str()),
                               const_cast<char*>("-n"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(config.c_str()),
                               const_cast<char*>("-P"),
                               const_cast<char*>(pid_file.c_str()),
                               nullptr};
  const int spawned =
      ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("ser2net could not be started");
  }
  for (const std::uint16_t port : ports_) {
    if (!PollUntil([port] { return Accepts(port); }, std::chrono::milliseconds(5000))) {
      Stop();
      throw std::runtime_error("ser2net does not accept connections");
    }
  }
}

void Ser2net::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // It ends at once, unless a device still holds output nobody reads: then it waits for that to
  // drain, for ever. Killed after a while, it ends all the same.
  const pid_t pid = pid_;
  if (!PollUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                 std::chrono::milliseconds(2000))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

}  // namespace tamarind::testing
