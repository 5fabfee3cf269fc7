#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamarind::net {

// How a port on another machine is reached: a server that speaks telnet with port control
// (RFC 2217), or a plain TCP connection whose bytes are the port's bytes.
enum class NetworkKind { PortControl, RawTcp };

// A port map entry such as "rfc2217://rack2:7002" or "socket://192.168.4.20:4001".
struct NetworkAddress {
  NetworkKind kind = NetworkKind::RawTcp;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::uint16_t port = 0;

  friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

// Whether a device text names a port on another machine at all (it starts with one of the two
// schemes, in any case); such a text is never opened as a local device, even when it is malformed.
bool IsNetworkDevice(std::string_view device);

// The address a device text names; nothing when it is not "rfc2217://HOST:PORT" or
// "socket://HOST:PORT" with a host and a port number 1 … 65535 ("[::1]:7002" for IPv6).
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view device);

}  // namespace tamarind::net
