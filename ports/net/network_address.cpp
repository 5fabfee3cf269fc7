/*
 * Recognises device texts that name a port on another machine and splits them into kind, host and
 * port number. Both public functions match the scheme without regard to case; ParseNetworkAddress
 * then takes the host from brackets or from before the last colon and accepts only a bare decimal
 * port.
 */
#include "ports/net/network_address.h"

#include <cctype>

namespace tamarind::net {
namespace {

constexpr std::string_view kPortControlScheme = "rfc2217://";
constexpr std::string_view kRawTcpScheme = "socket://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so each prefix must be written in lower case, as both schemes are.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  // At most five digits keeps value below 100000, so it cannot overflow; leading zeros pass, and
  // "00080" gives 80.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool IsNetworkDevice(std::string_view device) {
  return StartsWithNoCase(device, kPortControlScheme) || StartsWithNoCase(device, kRawTcpScheme);
}

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view device) {
  NetworkAddress address;
  if (StartsWithNoCase(device, kPortControlScheme)) {
    address.kind = NetworkKind::PortControl;
    device.remove_prefix(kPortControlScheme.size());
  } else if (StartsWithNoCase(device, kRawTcpScheme)) {
    address.kind = NetworkKind::RawTcp;
    device.remove_prefix(kRawTcpScheme.size());
  } else {
    return std::nullopt;
  }
  // A path or options after the port ("…:7002/", "…:7002?x") are not ours to guess at.
  std::string_view host;
  std::string_view port;
  if (device.starts_with('[')) {
    const std::size_t close = device.find(']');
    // The closing bracket must be followed directly by ':', so "[::1]7002" and "[::1]" are
    // refused.
    if (close == std::string_view::npos || device.substr(close + 1, 1) != ":") return std::nullopt;
    host = device.substr(1, close - 1);
    port = device.substr(close + 2);
  } else {
    const std::size_t colon = device.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = device.substr(0, colon);
    port = device.substr(colon + 1);
    // Splitting at the last colon means "a:b:7002" leaves "a:b" as host, which is refused here.
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 wants brackets
  }
  const std::optional<std::uint16_t> number = PortNumber(port);
  if (host.empty() || !number) return std::nullopt;
  for (const char c : host) {
    // Hosts with blanks, '/' or '@' are refused, so user names and paths do not pass as hosts.
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@') return std::nullopt;
  }
  address.host = std::string(host);
  address.port = *number;
  return address;
}

}  // namespace tamarind::net
