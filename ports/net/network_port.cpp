#include "ports/net/network_port.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "ports/answer_budget.h"
#include "ports/net/network_address.h"
#include "ports/net/port_control.h"
#include "ports/net/tcp.h"
#include "ports/net/telnet.h"
#include "ports/write_wait.h"

namespace tamarind::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// While a port opens, each connection is read this much at a turn, so that one server that
// floods cannot keep the others' answers from being read before their bound.
constexpr std::size_t kOpenTurnBytes = 256 * 1024;
// A server's closing words longer than this are cut.
constexpr std::size_t kMostReasonBytes = 200;
// A wait inside an open or a write is cut into slices this long, to see a stop request between
// them.
constexpr milliseconds kStopCheck{100};
// Network handles count down from here; local ones are descriptors or handles, never negative
// but for the no-port value.
constexpr std::intptr_t kFirstHandle = -2;

struct NetworkPort {
  tcp::Socket socket = tcp::kNoSocket;
  NetworkKind kind = NetworkKind::RawTcp;
  telnet::Receiver receiver;
  std::uint32_t baud_rate = 0;
  int bits_per_character = 10;
  // Data received and not yet read: what a plain server sent while the open listened, what came
  // in before a write.
  std::string pending;
  std::size_t pending_dropped = 0;  // bytes past the answer cap dropped from `pending`
  bool half_escape = false;  // a given-up write ended between the two bytes of a doubled 0xFF
  std::optional<std::string> loss;  // why the connection is gone, once a read or write found it
};

// The network ports this process has open. The program runs on one thread, so one plain map
// will do; connections still open when the program ends are closed with it.
class OpenNetworkPortsHere {
 public:
  ~OpenNetworkPortsHere() {
    for (auto& [value, port] : ports_) tcp::Close(port.socket);
  }
  PortHandle Add(NetworkPort port) {
    const PortHandle handle{next_--};
    ports_.emplace(handle.value, std::move(port));
    return handle;
  }
  NetworkPort* Find(PortHandle handle) {
    const auto found = ports_.find(handle.value);
    return found == ports_.end() ? nullptr : &found->second;
  }
  void Remove(PortHandle handle) {
    const auto found = ports_.find(handle.value);
    if (found == ports_.end()) return;
    tcp::Close(found->second.socket);
    ports_.erase(found);
  }

 private:
  std::map<std::intptr_t, NetworkPort> ports_;
  std::intptr_t next_ = kFirstHandle;
};

OpenNetworkPortsHere& Ports() {
  static OpenNetworkPortsHere ports;
  return ports;
}

int BitsPerCharacter(const DeviceControl& settings) {
  const int data_bits = settings.data_bits == 0 ? 8 : settings.data_bits;
  return 1 + data_bits + (settings.parity == Parity::None ? 0 : 1) + 1;
}

// Sends all of `bytes` on a socket that has room for them (a fresh connection, a few bytes).
bool SendSmall(tcp::Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const tcp::Transfer sent = tcp::Send(socket, bytes);
    if (sent.flow != tcp::Flow::Moved) return false;
    bytes.remove_prefix(sent.count);
  }
  return true;
}

// Whether a cut after `sent` of an escaped stream falls inside a doubled 0xFF: in such a stream
// every 0xFF of the data comes as a pair, so an odd run of them at the end is half a pair.
bool EndsInsideEscape(std::string_view sent) {
  std::size_t run = 0;
  while (run < sent.size() && static_cast<unsigned char>(sent[sent.size() - 1 - run]) == 0xFF) {
    ++run;
  }
  return run % 2 == 1;
}

// Marks the port's connection gone with the reason a loss gives, unless it already is.
void Drop(NetworkPort& port, const tcp::Transfer& broken) {
  if (port.loss) return;
  if (broken.flow != tcp::Flow::Closed) {
    port.loss = "connection failed: " + broken.why;
  } else if (broken.why.empty()) {
    port.loss = "connection closed by the server";
  } else {
    port.loss = "connection closed by the server: " + broken.why;
  }
}

// Appends `bytes` to `into` up to `cap` bytes in all; the rest is counted in `dropped`.
void Keep(std::string& into, std::string_view bytes, std::size_t cap, std::size_t& dropped) {
  const std::size_t room = into.size() < cap ? cap - into.size() : 0;
  into.append(bytes.substr(0, room));
  dropped += bytes.size() - std::min(room, bytes.size());
}

// Appends what the server has sent to `into` (up to the answer cap; the rest is dropped and
// counted in `dropped`), its telnet layer taken off, without blocking, until nothing more waits
// or `deadline` has passed: one read of the socket is made whatever the time, so a server that
// sends as fast as it is read holds the caller one read past its deadline at most. The server's
// option requests are answered on the way. A closed or failed connection is dropped.
void TakeWaiting(NetworkPort& port, std::string& into, std::size_t& dropped,
                 steady_clock::time_point deadline) {
  if (port.loss) return;
  char chunk[64 * 1024];
  telnet::Received taken;
  do {
    const tcp::Transfer got = tcp::Receive(port.socket, chunk, sizeof chunk);
    if (got.flow == tcp::Flow::WouldBlock) break;
    if (got.flow != tcp::Flow::Moved) {
      Drop(port, got);
      break;
    }
    const std::string_view bytes(chunk, got.count);
    if (port.kind == NetworkKind::RawTcp) {
      Keep(into, bytes, kAnswerKeptBytes, dropped);
      continue;
    }
    taken.data.clear();
    // Sub-negotiations after the open say nothing the port needs.
    taken.sub_negotiations.clear();
    port.receiver.Take(bytes, taken);
    Keep(into, taken.data, kAnswerKeptBytes, dropped);
  } while (steady_clock::now() < deadline);
  if (taken.replies.empty() || port.loss) return;
  // A write that gave up inside a doubled 0xFF is completed first, or the server would take the
  // answer's first byte as the pair's second.
  if (port.half_escape) taken.replies.insert(0, 1, static_cast<char>(telnet::kIac));
  port.half_escape = false;
  // A connection with no room for a few bytes of answer is stuck anyway.
  SendSmall(port.socket, taken.replies);
}

std::string ClosingWords(std::string text) {
  if (text.size() > kMostReasonBytes) text.resize(kMostReasonBytes);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// One port being opened, from its connection until it is open or has failed.
struct Opening {
  enum class Phase { Connecting, Answering, Settling, Done };

  NetworkAddress address;
  DeviceControl settings;
  tcp::Socket socket = tcp::kNoSocket;
  Phase phase = Phase::Done;
  steady_clock::time_point deadline;
  telnet::Receiver receiver;
  std::vector<port_control::Setting> unanswered;
  // Data bytes the server sent meanwhile: a plain server's first answer, kept up to the answer
  // cap; of a port-control one only as much as may be its closing words. The rest is counted.
  std::string received;
  std::size_t dropped = 0;
  OpenOutcome outcome;

  void Fail(Availability why, std::string detail) {
    if (socket != tcp::kNoSocket) tcp::Close(socket);
    socket = tcp::kNoSocket;
    outcome = {kNoPort, why, std::move(detail)};
    phase = Phase::Done;
  }

  void Succeed() {
    NetworkPort port;
    port.socket = std::exchange(socket, tcp::kNoSocket);
    port.kind = address.kind;
    port.receiver = std::move(receiver);
    port.baud_rate = settings.baud_rate;
    port.bits_per_character = BitsPerCharacter(settings);
    // Port control purged the server's buffers; a plain server's first bytes are the device's.
    if (address.kind == NetworkKind::RawTcp) {
      port.pending = std::move(received);
      port.pending_dropped = dropped;
    }
    outcome = {Ports().Add(std::move(port)), Availability::Available, ""};
    phase = Phase::Done;
  }

  void Connected() {
    if (address.kind == NetworkKind::RawTcp) {
      phase = Phase::Settling;
      deadline = steady_clock::now() + kPlainSettle;
      return;
    }
    unanswered = port_control::OpeningSettings(settings);
    std::string request = telnet::Receiver::Greeting();
    for (const port_control::Setting& setting : unanswered) {
      request += port_control::Request(setting);
    }
    if (!SendSmall(socket, request))
      return Fail(Availability::OpenFailed, "the server took no settings");
    phase = Phase::Answering;
    deadline = steady_clock::now() + kAnswerBound;
  }

  void ConnectionEnded(tcp::ConnectState state, const std::string& why) {
    switch (state) {
      case tcp::ConnectState::Connected:
        return Connected();
      case tcp::ConnectState::Connecting:
        return;
      case tcp::ConnectState::Refused:
        return Fail(Availability::ConnectionRefused, "");
      case tcp::ConnectState::Unreachable:
        return Fail(Availability::Unreachable, why);
      case tcp::ConnectState::UnknownHost:
        return Fail(Availability::Unreachable, "unknown host " + address.host + ": " + why);
      case tcp::ConnectState::Failed:
        return Fail(Availability::OpenFailed, why);
    }
  }

  // Takes an answer to one of the settings: the same value, or the port is refused.
  void Answered(const port_control::Setting& answer) {
    const auto asked = std::find_if(
        unanswered.begin(), unanswered.end(),
        [&](const port_control::Setting& setting) { return setting.command == answer.command; });
    if (asked == unanswered.end()) return;
    if (asked->value != answer.value) {
      return Fail(Availability::SettingRefused, port_control::Describe(*asked) +
                                                    " (the server set " +
                                                    port_control::Describe(answer) + ")");
    }
    unanswered.erase(asked);
  }

  // Reads what the server sent while the open waits for it: one turn, at most kOpenTurnBytes and
  // never past the deadline, so that every connection gets its turns and the bound is kept
  // within one read whatever a server sends.
  void Listen() {
    char chunk[16 * 1024];
    const std::size_t kept_most =
        address.kind == NetworkKind::RawTcp ? kAnswerKeptBytes : kMostReasonBytes;
    for (std::size_t turn = 0; turn < kOpenTurnBytes && steady_clock::now() < deadline;) {
      const tcp::Transfer got = tcp::Receive(socket, chunk, sizeof chunk);
      if (got.flow == tcp::Flow::WouldBlock) break;
      if (got.flow != tcp::Flow::Moved) {
        const std::string words = ClosingWords(received);
        return Fail(Availability::ServerClosed, words);
      }
      turn += got.count;
      const std::string_view bytes(chunk, got.count);
      if (address.kind == NetworkKind::RawTcp) {
        Keep(received, bytes, kept_most, dropped);
        continue;
      }
      telnet::Received taken;
      receiver.Take(bytes, taken);
      Keep(received, taken.data, kept_most, dropped);
      if (!taken.replies.empty()) SendSmall(socket, taken.replies);
      if (taken.port_control_refused) {
        return Fail(Availability::SettingRefused, "the server does no port control");
      }
      for (const telnet::SubNegotiation& sub : taken.sub_negotiations) {
        if (const std::optional<port_control::Setting> answer = port_control::AnswerTo(sub)) {
          Answered(*answer);
          if (phase == Phase::Done) return;
        }
      }
    }
    if (phase == Phase::Answering && unanswered.empty()) Succeed();
  }

  void TimeRanOut() {
    switch (phase) {
      case Phase::Connecting:
        return Fail(Availability::Unreachable,
                    "no answer within " + std::to_string(kConnectBound.count()) + " ms");
      case Phase::Answering:
        return Fail(Availability::SettingRefused,
                    port_control::Describe(unanswered.front()) + " not answered");
      case Phase::Settling:
        return Succeed();
      case Phase::Done:
        return;
    }
  }

  void Stopped() {
    if (phase != Phase::Done) Fail(Availability::OpenFailed, "the program is stopping");
  }
};

}  // namespace

std::vector<OpenOutcome> OpenNetworkPorts(std::span<const NetworkOpenRequest> requests) {
  std::vector<Opening> openings(requests.size());
  const auto start = steady_clock::now();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Opening& opening = openings[i];
    const std::optional<NetworkAddress> address = ParseNetworkAddress(requests[i].device);
    if (!address) {
      opening.Fail(Availability::OpenFailed, "not rfc2217://HOST:PORT or socket://HOST:PORT");
      continue;
    }
    opening.address = *address;
    opening.settings = requests[i].settings;
    tcp::Started started = tcp::StartConnect(address->host, address->port);
    opening.socket = started.socket;
    opening.phase = Opening::Phase::Connecting;
    opening.deadline = start + kConnectBound;
    opening.ConnectionEnded(started.state, started.why);
  }

  std::vector<tcp::Wait> waits;
  std::vector<Opening*> waiting;
  for (;;) {
    waits.clear();
    waiting.clear();
    const auto now = steady_clock::now();
    std::optional<steady_clock::time_point> soonest;
    for (Opening& opening : openings) {
      if (opening.phase != Opening::Phase::Done && opening.deadline <= now) opening.TimeRanOut();
      if (opening.phase == Opening::Phase::Done) continue;
      const bool connecting = opening.phase == Opening::Phase::Connecting;
      waits.push_back({opening.socket, !connecting, connecting});
      waiting.push_back(&opening);
      if (!soonest || opening.deadline < *soonest) soonest = opening.deadline;
    }
    if (waiting.empty()) break;
    if (tcp::StopPending()) {
      for (Opening* opening : waiting) opening->Stopped();
      break;
    }
    tcp::WaitReady(waits, std::min(kStopCheck, std::chrono::ceil<milliseconds>(*soonest - now)));
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Opening& opening = *waiting[i];
      const tcp::Wait& wait = waits[i];
      if (!wait.readable && !wait.writable && !wait.failed) continue;
      if (opening.phase == Opening::Phase::Connecting) {
        std::string why;
        opening.ConnectionEnded(tcp::ConnectResult(opening.socket, why), why);
      } else {
        opening.Listen();
      }
    }
  }

  std::vector<OpenOutcome> outcomes;
  outcomes.reserve(openings.size());
  for (Opening& opening : openings) outcomes.push_back(std::move(opening.outcome));
  return outcomes;
}

std::intptr_t NetworkPortSocket(PortHandle handle) {
  const NetworkPort* port = Ports().Find(handle);
  return port == nullptr ? -1 : port->socket;
}

bool IsNetworkPort(PortHandle handle) {
  return handle.value <= kFirstHandle;
}

void CloseNetworkPort(PortHandle handle) {
  Ports().Remove(handle);
}

PortRead ReadNetworkPort(PortHandle handle, std::string& buffer,
                         steady_clock::time_point deadline) {
  buffer.clear();
  NetworkPort* port = Ports().Find(handle);
  if (port == nullptr) return {};
  buffer = std::exchange(port->pending, {});
  PortRead outcome;
  outcome.dropped = std::exchange(port->pending_dropped, 0);
  TakeWaiting(*port, buffer, outcome.dropped, deadline);
  outcome.count = buffer.size();
  if (port->loss) outcome.loss = PortLoss{handle, *port->loss};
  return outcome;
}

steady_clock::time_point ShareOf(steady_clock::time_point deadline, std::size_t ports_left) {
  const auto now = steady_clock::now();
  if (deadline <= now || ports_left <= 1) return deadline;
  return now + (deadline - now) / static_cast<std::ptrdiff_t>(ports_left);
}

NetworkWrites::NetworkWrites(std::span<const PortWrite> writes) {
  escaped_.reserve(writes.size());
  for (const PortWrite& write : writes) {
    NetworkPort* port = Ports().Find(write.port);
    if (port == nullptr || write.bytes.empty()) continue;
    // A server that closed the connection says so only to a read: what it sent before is kept
    // for the next read, and nothing is written on a connection that has gone. One read of the
    // socket finds a close behind what a server sends now; a close behind more is found by the
    // write.
    TakeWaiting(*port, port->pending, port->pending_dropped, steady_clock::now());
    if (port->loss) {
      lost_.push_back({write.port, *port->loss});
      continue;
    }
    Stalled stream{write.port, write.bytes, write.bytes, 0, {}};
    if (port->kind == NetworkKind::PortControl) {
      std::string& escaped = escaped_.emplace_back();
      // The other half of a doubled 0xFF whose first half went out before a write gave up.
      if (port->half_escape) escaped += static_cast<char>(telnet::kIac);
      stream.escape_base = escaped.size();
      port->half_escape = false;
      telnet::AppendEscaped(escaped, write.bytes);
      stream.whole = stream.rest = escaped;
    }
    while (!stream.rest.empty()) {
      const tcp::Transfer sent = tcp::Send(port->socket, stream.rest);
      if (sent.flow == tcp::Flow::Moved) {
        stream.rest.remove_prefix(sent.count);
        continue;
      }
      if (sent.flow == tcp::Flow::WouldBlock) {
        stream.deadline = steady_clock::now() + WriteWaitLimit(stream.rest.size(), port->baud_rate,
                                                               port->bits_per_character);
        stalled_.push_back(stream);
      } else {
        Drop(*port, sent);
        lost_.push_back({write.port, *port->loss});
      }
      break;
    }
  }
}

void NetworkWrites::GiveUp(const Stalled& write) {
  NetworkPort* port = Ports().Find(write.port);
  if (port == nullptr || port->kind != NetworkKind::PortControl) return;
  const std::string_view sent = write.whole.substr(0, write.whole.size() - write.rest.size());
  port->half_escape =
      sent.size() < write.escape_base || EndsInsideEscape(sent.substr(write.escape_base));
}

std::vector<PortLoss> NetworkWrites::Finish() {
  std::vector<tcp::Wait> waits;
  while (!stalled_.empty()) {
    const auto now = steady_clock::now();
    std::erase_if(stalled_, [this, now](const Stalled& write) {
      if (write.deadline > now) return false;
      GiveUp(write);
      return true;
    });
    if (stalled_.empty()) break;
    const auto soonest =
        std::min_element(stalled_.begin(), stalled_.end(), [](const Stalled& a, const Stalled& b) {
          return a.deadline < b.deadline;
        })->deadline;
    waits.clear();
    for (const Stalled& write : stalled_) {
      waits.push_back({Ports().Find(write.port)->socket, false, true});
    }
    if (tcp::StopPending()) {
      for (const Stalled& write : stalled_) GiveUp(write);
      stalled_.clear();
      break;
    }
    tcp::WaitReady(waits, std::min(kStopCheck, std::chrono::ceil<milliseconds>(soonest - now)));
    for (std::size_t i = stalled_.size(); i-- > 0;) {
      if (!waits[i].writable && !waits[i].failed) continue;
      NetworkPort* port = Ports().Find(stalled_[i].port);
      std::string_view& rest = stalled_[i].rest;
      bool finished = false;
      for (;;) {
        const tcp::Transfer sent = tcp::Send(port->socket, rest);
        if (sent.flow == tcp::Flow::Moved) {
          rest.remove_prefix(sent.count);
          if (!rest.empty()) continue;
          finished = true;
        } else if (sent.flow != tcp::Flow::WouldBlock) {
          Drop(*port, sent);
          lost_.push_back({stalled_[i].port, *port->loss});
          finished = true;
        }
        break;
      }
      if (finished) stalled_.erase(stalled_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return std::move(lost_);
}

}  // namespace tamarind::net
