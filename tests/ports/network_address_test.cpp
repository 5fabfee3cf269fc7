#include "ports/net/network_address.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamarind::net {
namespace {

TEST(NetworkAddress, TheTwoFormsAndWhatIsNotOne) {
  struct Row {
    const char* device;
    std::optional<NetworkAddress> address;
  };
  // The scheme matches in any case and an IPv6 host is given in brackets, which are stripped; the
  // port must be 1 to 65535 with nothing after it. A bare IPv6 host, a user part, a path or
  // another scheme gives no address.
  const Row rows[] = {
      {"rfc2217://127.0.0.1:7002", NetworkAddress{NetworkKind::PortControl, "127.0.0.1", 7002}},
      {"socket://rack2.lab:4001", NetworkAddress{NetworkKind::RawTcp, "rack2.lab", 4001}},
      {"RFC2217://Rack2:1", NetworkAddress{NetworkKind::PortControl, "Rack2", 1}},
      {"rfc2217://[::1]:65535", NetworkAddress{NetworkKind::PortControl, "::1", 65535}},
      {"rfc2217://host", std::nullopt},
      {"rfc2217://host:", std::nullopt},
      {"rfc2217://:7002", std::nullopt},
      {"rfc2217://host:0", std::nullopt},
      {"rfc2217://host:65536", std::nullopt},
      {"rfc2217://host:70x", std::nullopt},
      {"socket://host:7002/", std::nullopt},
      {"socket://::1:7002", std::nullopt},
      {"socket://[::1]7002", std::nullopt},
      {"socket://user@host:7002", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"telnet://host:23", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseNetworkAddress(row.device), row.address) << row.device;
  }
}

TEST(NetworkAddress, AMalformedOneIsStillNoLocalDevice) {
  // A known scheme in any case makes a network device even when the rest does not parse, so it is
  // never opened as a local path.
  for (const char* device : {"rfc2217://host", "Socket://", "rfc2217://h:1"}) {
    EXPECT_TRUE(IsNetworkDevice(device)) << device;
  }
  // "rfc2217:/" with one slash does not match a scheme.
  for (const char* device : {"/dev/ttyS1", "\\\\.\\COM3", "rfc2217:/host:1", ""}) {
    EXPECT_FALSE(IsNetworkDevice(device)) << device;
  }
}

}  // namespace
}  // namespace tamarind::net
