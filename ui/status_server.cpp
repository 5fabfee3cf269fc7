/*
 * Runs a small read-only HTTP server on one thread that polls the listener and all connections in
 * turns. Each turn waits at most kWaitMs, reads requests until the blank line that ends the head,
 * replaces the request with the whole response, sends it in pieces and closes. Deadlines and size
 * limits end connections that stall. Start sets listener_ and watch_ before the thread starts, and
 * the destructor stops and joins the thread before it closes the listener.
 */
#include "ui/status_server.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "base/text_to_int.h"
#include "ui/metrics_text.h"
#include "ui/status_json.h"
#include "ui/status_page.h"

namespace tamarind {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a wait for the sockets lasts at most: how soon the server notices it is to stop.
constexpr int kWaitMs = 200;

// Content-Length is the body's size even for HEAD, where with_body is false and only the headers
// go out.
std::string Response(std::string_view status, std::string_view content_type, std::string_view body,
                     bool with_body) {
  std::string response = "HTTP/1.1 ";
  response += status;
  response += "\r\nContent-Type: ";
  response += content_type;
  response += "\r\nContent-Length: ";
  response += std::to_string(body.size());
  response += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (status.starts_with("405")) response += "Allow: GET, HEAD\r\n";
  response += "\r\n";
  if (with_body) response += body;
  return response;
}

// One client: its socket, when it is closed regardless, the bytes read so far and, once answering,
// the bytes still to send.
struct Connection {
  SocketId socket = kNoSocket;
  SteadyClock::time_point ends;
  std::string request;
  std::string response;  // once the request head is in: what is left to send
  bool answering = false;
};

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // Splitting at the last colon takes "[::1]:9100" as host "[::1]" and port 9100; the port is
  // checked as one to five digits before TextToInt, so no sign or space passes.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int port = TextToInt(port_text);
  if (port < 1 || port > 65535) return std::nullopt;
  if (host.empty()) return ListenAddress{"127.0.0.1", port};
  if (host.front() == '[') {
    // Brackets are stripped only when they hold at least one character, so "[]" is refused.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address is written in brackets
  }
  return ListenAddress{std::string(host), port};
}

std::string AnswerRequest(std::string_view head, const RigWatch& watch) {
  // Only the request line is read; a head without CR LF is taken whole as that line. A query is
  // dropped, so "/status?x=1" is served as "/status".
  const std::string_view request_line = head.substr(0, head.find("\r\n"));
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return Response("400 Bad Request", "text/plain; charset=utf-8", "bad request\n", true);
  }
  const std::string_view method = request_line.substr(0, first_space);
  std::string_view path = request_line.substr(first_space + 1, second_space - first_space - 1);
  path = path.substr(0, path.find('?'));
  const bool with_body = method == "GET";
  if (method != "GET" && method != "HEAD") {
    return Response("405 Method Not Allowed", "text/plain; charset=utf-8",
                    "read-only: GET and HEAD only\n", true);
  }
  if (path == "/metrics") {
    return Response("200 OK", kMetricsContentType, MetricsText(*watch.Latest()), with_body);
  }
  if (path == "/status") {
    return Response("200 OK", "application/json", StatusJson(*watch.Latest()), with_body);
  }
  if (path == "/") return Response("200 OK", "text/html; charset=utf-8", StatusPage(), with_body);
  return Response("404 Not Found", "text/plain; charset=utf-8", "not found\n", with_body);
}

Outcome ListenIfAsked(StatusServer& server, const std::string& listen, RigWatch& watch) {
  // No --listen means no server and an empty outcome, the same one Start returns on success.
  if (listen.empty()) return {};
  const std::optional<ListenAddress> address = ParseListenAddress(listen);
  if (!address) return Outcome::Failure("--listen " + listen + ": not ADDRESS:PORT");
  return server.Start(*address, watch);
}

StatusServer::~StatusServer() {
  // The thread sees stopping_ at the next turn, after its current wait.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  CloseSocket(listener_);
}

Outcome StatusServer::Start(const ListenAddress& address, RigWatch& watch) {
  const Listening listening = ListenOn(address.host, address.port);
  if (listening.socket == kNoSocket) {
    return Outcome::Failure("cannot listen on " + address.host + ":" +
                            std::to_string(address.port) + ": " + listening.why_not);
  }
  listener_ = listening.socket;
  watch_ = &watch;
  watch.StartWatching();
  thread_ = std::thread([this] { Serve(); });
  return {};
}

void StatusServer::Serve() {
  std::vector<Connection> connections;
  std::vector<SocketWait> waits;
  char buffer[4096];
  while (!stopping_) {
    // waits[0] is always the listener and waits[i + 1] belongs to connections[i]; the two stay in
    // step until the erase below.
    waits.assign(1, SocketWait{listener_, true, false, false});
    for (const Connection& connection : connections) {
      waits.push_back({connection.socket, !connection.answering, connection.answering, false});
    }
    WaitForSockets(waits, kWaitMs);
    const SteadyClock::time_point now = SteadyClock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      // A connection past its deadline is closed whether it was answered or not.
      bool done = now >= connection.ends;
      if (!done && waits[i + 1].ready && !connection.answering) {
        const long got = ReceiveSome(connection.socket, buffer, sizeof buffer);
        if (got == kConnectionEnded) done = true;
        if (got > 0) connection.request.append(buffer, static_cast<std::size_t>(got));
        // The head is complete at the first blank line; later bytes are ignored.
        if (connection.request.find("\r\n\r\n") != std::string::npos) {
          connection.response = AnswerRequest(connection.request, *watch_);
          connection.answering = true;
        } else if (connection.request.size() > kRequestBytesAtMost) {
          connection.response = Response("431 Request Header Fields Too Large",
                                         "text/plain; charset=utf-8", "too large\n", true);
          connection.answering = true;
        }
      }
      if (!done && connection.answering) {
        const long sent =
            SendSome(connection.socket, connection.response.data(), connection.response.size());
        if (sent == kConnectionEnded) done = true;
        if (sent > 0) connection.response.erase(0, static_cast<std::size_t>(sent));
        // A partial send leaves the rest for the next turn; only an empty response closes the
        // connection.
        if (connection.response.empty()) done = true;
      }
      if (done) {
        CloseSocket(connection.socket);
        connection.socket = kNoSocket;
      }
    }
    // Closed connections are removed only now, after the loop that indexes waits by position.
    std::erase_if(connections, [](const Connection& c) { return c.socket == kNoSocket; });
    // Taken in a burst; at the limit a new one takes the place of the oldest that is still
    // waiting for its request, or is closed when every one is being answered.
    for (int taken = 0; waits[0].ready && taken < 64; ++taken) {
      const SocketId socket = AcceptConnection(listener_);
      if (socket == kNoSocket) break;
      if (connections.size() >= kConnectionsAtMost) {
        const auto oldest =
            std::ranges::find_if(connections, [](const Connection& c) { return !c.answering; });
        if (oldest == connections.end()) {
          CloseSocket(socket);
          continue;
        }
        CloseSocket(oldest->socket);
        connections.erase(oldest);
      }
      // The deadline counts from this turn's time, connection_lifetime_ after acceptance.
      connections.push_back({socket, now + connection_lifetime_, {}, {}, false});
    }
    connections_ = connections.size();
  }
  for (const Connection& connection : connections) CloseSocket(connection.socket);
}

}  // namespace tamarind
