// The Windows side of the network round trip, run by play_network_devices.py, which serves two
// pseudo-terminals through a private ser2net on 127.0.0.1 and writes the port map: COM1 with port
// control, COM2 plain TCP, COM3 port control to a device that does not exist, COM4 a port
// nothing listens on; it stops and starts the server when asked. Failures are told on the
// standard error; the exit code is 0 only when all went well.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ports/port_channel.h"

namespace tamarind {
namespace {

int failures = 0;

void Fail(const std::string& what) {
  std::cerr << "network_round_trip: " << what << std::endl;
  ++failures;
}

std::string EveryByteValue() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// What the port has read until `size` bytes came, or five seconds passed.
std::string ReadUntil(PortHandle port, std::size_t size) {
  std::string got;
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
    ReadPort(port, buffer);
    got += buffer;
    if (buffer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return got;
}

void RoundTrip(PortContext& context, const std::string& specification) {
  const OpenOutcome opened = OpenPort(context, specification);
  if (opened.handle.IsNoPort()) {
    return Fail(specification + ": " + Describe(opened.availability, opened.holder));
  }
  const std::string bytes = EveryByteValue();
  WritePort(opened.handle, bytes);
  std::cout << "sent " << specification.substr(0, 4) << std::endl;
  std::string answered;
  std::getline(std::cin, answered);
  if (ReadUntil(opened.handle, bytes.size()) != bytes) Fail(specification + ": answer differs");
  ClosePort(opened.handle);
}

// Says `request` to the player and waits for its answer.
void Ask(const std::string& request) {
  std::cout << request << std::endl;
  std::string answered;
  std::getline(std::cin, answered);
}

// The server stopped with the port open: a read finds the port lost, as a vanished device is;
// released, and the server back, the same name opens again.
void ServerStopsAndComesBack(PortContext& context, const std::string& specification) {
  const OpenOutcome opened = OpenPort(context, specification);
  if (opened.handle.IsNoPort()) {
    return Fail(specification + ": " + Describe(opened.availability, opened.holder));
  }
  Ask("stop server");
  std::optional<PortLoss> loss;
  std::string buffer;
  // The closed connection reaches the program through Wine's own socket layer: a few reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!loss && std::chrono::steady_clock::now() < deadline) {
    loss = ReadPort(opened.handle, buffer).loss;
    if (!loss) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!loss) {
    Fail(specification + ": the stopped server was not found");
  } else if (loss->port != opened.handle ||
             !loss->reason.starts_with("connection closed by the server")) {
    Fail(specification + ": lost with the reason " + loss->reason);
  }
  ReleaseLostPort(opened.handle);
  Ask("start server");
  const OpenOutcome again = OpenPort(context, specification);
  if (again.handle.IsNoPort()) {
    Fail(specification + " once the server is back: " + Describe(again.availability, again.holder));
  }
  ClosePort(again.handle);
}

void Unavailable(PortContext& context, const std::string& specification, Availability why,
                 const std::string& details_start) {
  const OpenOutcome opened = OpenPort(context, specification);
  if (!opened.handle.IsNoPort() || opened.availability != why ||
      !opened.holder.starts_with(details_start)) {
    Fail(specification + ": " + Describe(opened.availability, opened.holder));
  }
  ClosePort(opened.handle);
}

}  // namespace
}  // namespace tamarind

int main() {
  using namespace tamarind;
  PortContext context;
  context.map = PortMap::Read();
  RoundTrip(context, "COM1,115200,N,8");
  RoundTrip(context, "COM2,115200,N,8");
  Unavailable(context, "COM3,9600,N,8", Availability::ServerClosed, "Device open failure: ");
  Unavailable(context, "COM4,9600,N,8", Availability::ConnectionRefused, "");
  ServerStopsAndComesBack(context, "COM1,9600,N,8");
  return failures == 0 ? 0 : 1;
}
