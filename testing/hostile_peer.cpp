/*
 * Implements the hostile peers: a loopback TCP server that plays one HostileBehaviour on each
 * connection, and a pty that floods or stays quiet. Each runs one thread that polls in short
 * slices, so the stop_ set by its destructor is seen soon. That thread appends CR arrival times
 * under mutex_, and LineTimes copies them out under the same lock. In ServeOne, what the client
 * sends is kept and decoded by a telnet Receiver, and each com-port sub-negotiation is turned into
 * an answer. The answers wait until the batch going out has fully gone.
 */
#include "testing/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "ports/net/port_control.h"
#include "ports/net/telnet.h"
#include "testing/loopback.h"

namespace tamarind::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace telnet = net::telnet;

// Caps what received_ keeps of each connection at 1 MiB.
constexpr std::size_t kKeptPerConnection = 1 << 20;
// The attack goes out in batches this big; answers go between two batches, never inside one.
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr unsigned char kNop = 0xF1;
constexpr unsigned char kStormOption = 99;

struct Named {
  HostileBehaviour behaviour;
  const char* name;
};
// NameOf and BehaviourNamed both search this one table, so the names read the same in both
// directions.
constexpr Named kNames[] = {
    {HostileBehaviour::OptionStorm, "option-storm"},
    {HostileBehaviour::NopFlood, "nop-flood"},
    {HostileBehaviour::EndlessSubNegotiation, "endless-sub-negotiation"},
    {HostileBehaviour::FloodAtOpen, "flood-at-open"},
    {HostileBehaviour::FloodInJob, "flood-in-job"},
    {HostileBehaviour::RawFlood, "raw-flood"},
};

// Whole units are added until the size is reached, so the result can exceed it by less than one
// unit; "flood " for 65536 gives 10923 units, 65538 bytes, and the reserve covers that overshoot.
std::string Repeated(std::string_view unit, std::size_t size) {
  std::string bytes;
  bytes.reserve(size + unit.size());
  while (bytes.size() < size) bytes += unit;
  return bytes;
}

// The attack's batch: what the behaviour sends between its answers. Data is printable and never
// 0xFF, so it is data in both forms.
std::string Batch(HostileBehaviour behaviour, bool answered_all) {
  // Before the purge is answered, EndlessSubNegotiation and FloodInJob add nothing, so out then
  // holds only the answers.
  switch (behaviour) {
    case HostileBehaviour::OptionStorm:
      return Repeated(telnet::OptionRequest(telnet::kWill, kStormOption), kBatchBytes);
    case HostileBehaviour::NopFlood:
      return Repeated(std::string{static_cast<char>(telnet::kIac), static_cast<char>(kNop)},
                      kBatchBytes);
    case HostileBehaviour::EndlessSubNegotiation:
      // Opened once, after the answers; then its bytes go on without an end.
      return answered_all ? Repeated("S", kBatchBytes) : "";
    case HostileBehaviour::FloodInJob:
      return answered_all ? Repeated("flood ", kBatchBytes) : "";
    case HostileBehaviour::FloodAtOpen:
    case HostileBehaviour::RawFlood:
      return Repeated("flood ", kBatchBytes);
  }
  return "";
}

bool Answers(HostileBehaviour behaviour) {
  return behaviour != HostileBehaviour::FloodAtOpen && behaviour != HostileBehaviour::RawFlood;
}

bool SpeaksTelnet(HostileBehaviour behaviour) {
  return behaviour != HostileBehaviour::RawFlood;
}

// Stamps each CR of the data with the time it came.
void StampLines(std::string_view data, std::mutex& mutex,
                std::vector<steady_clock::time_point>& times) {
  for (const char c : data) {
    if (c != '\r') continue;
    // The lock is taken for each CR, and the time stamped is when this loop sees the byte.
    const std::lock_guard lock(mutex);
    times.push_back(steady_clock::now());
  }
}

}  // namespace

const char* NameOf(HostileBehaviour behaviour) {
  for (const Named& named : kNames) {
    if (named.behaviour == behaviour) return named.name;
  }
  return "?";
}

bool BehaviourNamed(const std::string& name, HostileBehaviour& behaviour) {
  for (const Named& named : kNames) {
    if (name == named.name) {
      behaviour = named.behaviour;
      return true;
    }
  }
  return false;
}

// The listener is non-blocking, and a port of 0 lets the system choose; getsockname then reads
// back the chosen port. The thread starts last, so port_ is set before Serve runs.
HostileServer::HostileServer(HostileBehaviour behaviour, std::uint16_t port)
    : behaviour_(behaviour),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  const int on = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = LoopbackAddress(port);
  socklen_t length = sizeof address;
  ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(listener_.get(), 8);
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HostileServer::~HostileServer() {
  // Serve sees stop_ within its 50 ms poll, and ServeOne within its 20 ms one, so the join does
  // not wait long.
  stop_ = true;
  thread_.join();
}

std::string HostileServer::Address() const {
  return std::string(SpeaksTelnet(behaviour_) ? "rfc2217" : "socket") +
         "://127.0.0.1:" + std::to_string(port_);
}

std::string HostileServer::Received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

std::vector<steady_clock::time_point> HostileServer::LineTimes() const {
  const std::lock_guard lock(mutex_);
  return line_times_;
}

void HostileServer::Serve() {
  while (!stop_) {
    pollfd ready{listener_.get(), POLLIN, 0};
    // A timeout or an error only goes round again to check stop_.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    ++connections_;
    // Only one client is served at a time; the next connection waits in the backlog until this one
    // returns.
    ServeOne(client);
    ::close(client);
  }
}

void HostileServer::ServeOne(int client) {
  telnet::Receiver receiver;
  std::string answers;        // answers to the settings, to go between two batches
  std::string out;            // what is going out now
  std::size_t kept = 0;       // of this connection's bytes
  bool answered_all = false;  // the last setting (the purge) was answered
  // Makes sure the IAC SB opener goes out only once on a connection.
  bool sub_opened = false;
  char chunk[16 * 1024];
  while (!stop_) {
    if (out.empty()) {
      // out is refilled only once it is empty, in this order: pending answers, then the opener,
      // then a batch. That order keeps answers between batches.
      out = std::exchange(answers, {});
      if (behaviour_ == HostileBehaviour::EndlessSubNegotiation && answered_all && !sub_opened) {
        out += std::string{static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSubBegin),
                           static_cast<char>(telnet::kComPortOption)};
        sub_opened = true;
      }
      out += Batch(behaviour_, answered_all);
    }
    // POLLOUT is asked for only when something waits to go out, so an idle connection wakes only
    // for input.
    pollfd ready{client, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&ready, 1, 20) < 0 && errno != EINTR) return;
    // What the client sent is read as it comes (up to 1 MiB a round), so that its lines are
    // stamped when they come, not after a backlog of its answers.
    for (std::size_t round = 0; (ready.revents & POLLIN) != 0 && round < (1 << 20);) {
      const ssize_t count = ::read(client, chunk, sizeof chunk);
      // End of file or a real error ends the connection; EAGAIN means the socket is drained for
      // now.
      if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (count < 0) break;
      round += static_cast<std::size_t>(count);
      {
        const std::string_view bytes(chunk, static_cast<std::size_t>(count));
        {
          const std::lock_guard lock(mutex_);
          // kept never passes the cap, so room cannot underflow: with kept at 1048000, 1000 bytes
          // arriving leave room for 576, and only those are kept.
          const std::size_t room = kKeptPerConnection - kept;
          received_.append(bytes.substr(0, room));
          kept += std::min(room, bytes.size());
        }
        if (!SpeaksTelnet(behaviour_)) {
          // A raw flood has no telnet layer, so every CR in the raw bytes is stamped.
          StampLines(bytes, mutex_, line_times_);
        } else {
          telnet::Received taken;
          // The Receiver keeps its state across reads, so an IAC sequence split over two reads is
          // still decoded.
          receiver.Take(bytes, taken);
          StampLines(taken.data, mutex_, line_times_);
          for (const telnet::SubNegotiation& sub : taken.sub_negotiations) {
            if (!Answers(behaviour_) || sub.option != telnet::kComPortOption ||
                sub.payload.empty()) {
              continue;
            }
            const auto command = static_cast<unsigned char>(sub.payload.front());
            // The answer uses the command plus kAnswerOffset and the same payload, so each setting
            // is answered with the value asked.
            answers += net::port_control::Request(
                {static_cast<unsigned char>(command + net::port_control::kAnswerOffset),
                 sub.payload.substr(1)});
            if (command == net::port_control::kPurgeData) answered_all = true;
          }
        }
      }
    }
    // Hangup is checked only after reading, so the last input the client sent before leaving is
    // still kept and stamped.
    if ((ready.revents & (POLLERR | POLLHUP)) != 0) return;
    if ((ready.revents & POLLOUT) != 0 && !out.empty()) {
      // MSG_NOSIGNAL turns a closed client into an error rather than SIGPIPE. A partial send
      // leaves the rest in out for the next round, and sent_ counts answers too.
      const ssize_t written = ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
      if (written < 0 && errno != EAGAIN && errno != EINTR) return;
      if (written > 0) {
        out.erase(0, static_cast<std::size_t>(written));
        sent_ += static_cast<std::uint64_t>(written);
      }
    }
  }
}

FloodingPty::FloodingPty(bool flood) {
  thread_ = std::thread([this, flood] {
    const std::string batch = flood ? Repeated("flood ", 4096) : "";
    while (!stop_) {
      // Each round drains what the program wrote and stamps its CRs, then offers one batch.
      // Whatever the pty does not take of that batch is dropped, and the next round starts from
      // the batch's beginning.
      StampLines(device_.Drain(), mutex_, line_times_);
      if (!batch.empty()) sent_ += device_.WriteSome(batch);
      pollfd ready{device_.master_fd(), static_cast<short>(POLLIN | (flood ? POLLOUT : 0)), 0};
      ::poll(&ready, 1, 20);
    }
  });
}

FloodingPty::~FloodingPty() {
  stop_ = true;
  thread_.join();
}

std::vector<steady_clock::time_point> FloodingPty::LineTimes() const {
  const std::lock_guard lock(mutex_);
  return line_times_;
}

}  // namespace tamarind::testing
