#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/outcome.h"
#include "ui/listen_socket.h"
#include "ui/rig_watch.h"

namespace tamarind {

// Where --listen serves: "ADDRESS:PORT", a bare ":PORT" meaning the loopback 127.0.0.1, an IPv6
// address in brackets ("[::1]:9100").
struct ListenAddress {
  std::string host;
  int port = 0;
};
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The answer to one HTTP request, read-only: GET or HEAD of "/" (the status page), "/metrics"
// (Prometheus) or "/status" (JSON); any other method 405, any other path 404. The whole response,
// headers included, closing the connection after it.
std::string AnswerRequest(std::string_view request_head, const RigWatch& watch);

class StatusServer;

// Starts `server` on the address --listen gave, answering from `watch`; nothing without --listen.
Outcome ListenIfAsked(StatusServer& server, const std::string& listen, RigWatch& watch);

// A small HTTP server on a thread of its own that answers from the latest snapshot the engine
// published, so the engine never waits for it. Bounded whatever the clients do: at most
// kConnectionsAtMost connections (a new one beyond them closes the oldest that has not sent its
// request yet, so that a crowd of idle connections cannot keep a real client out), a request head
// of at most kRequestBytesAtMost, and each connection closed `connection_lifetime` after it came,
// answered or not (a client that sends a byte a second holds nothing for long).
class StatusServer {
 public:
  static constexpr std::size_t kConnectionsAtMost = 64;
  static constexpr std::size_t kRequestBytesAtMost = 8192;
  static constexpr std::chrono::milliseconds kConnectionLifetime{5000};

  explicit StatusServer(std::chrono::milliseconds connection_lifetime = kConnectionLifetime)
      : connection_lifetime_(connection_lifetime) {}
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Listens on `address` and starts answering from `watch`, which it starts watching; `watch`
  // must outlive the server. Fails with the system's words when the address cannot be had.
  Outcome Start(const ListenAddress& address, RigWatch& watch);
  // The TCP port it listens on (the one the system chose for port 0).
  int Port() const { return LocalPort(listener_); }
  // The connections it holds now.
  std::size_t Connections() const { return connections_; }

 private:
  void Serve();

  std::chrono::milliseconds connection_lifetime_;
  std::atomic<std::size_t> connections_{0};
  RigWatch* watch_ = nullptr;
  SocketId listener_ = kNoSocket;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tamarind
