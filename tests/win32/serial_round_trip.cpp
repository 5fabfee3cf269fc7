// The Windows side of the serial round trip, run by play_serial_devices.py, which plays the
// devices behind COM3 and COM12 and answers the lines this program writes on its standard
// output. Failures are told on the standard error; the exit code is 0 only when all went well.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <string>

#include "ports/port_channel.h"
#include "ports/write_wait.h"

namespace tamarind {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes that a translating or handshaking line would change or swallow.
const std::string kSent("\x00\x0d\x0a\x11\x13\x7f\xff", 7);
const std::string kAnswer("\xff\x7f\x13\x11\x0a\x0d\x00", 7);

int failures = 0;

void Fail(const std::string& what) {
  std::cerr << "serial_round_trip: " << what << std::endl;
  ++failures;
}

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
    text += ' ';
  }
  return text;
}

// Everything that arrives on `port` within `limit`, once `count` bytes are there.
std::string ReadAtLeast(PortHandle port, std::size_t count, milliseconds limit) {
  std::string received;
  std::string chunk;
  const auto deadline = Clock::now() + limit;
  while (received.size() < count && Clock::now() < deadline) {
    if (ReadPort(port, chunk).count == 0) Sleep(10);
    received += chunk;
  }
  return received;
}

milliseconds TimeOf(void (*write)(PortHandle, std::string_view), PortHandle port,
                    const std::string& bytes) {
  const auto start = Clock::now();
  write(port, bytes);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

int Run() {
  PortContext context;
  const OpenOutcome opened3 = OpenPort(context, "COM3,38400,E,8");
  const PortHandle com3 = opened3.handle;
  if (com3.IsNoPort()) Fail("COM3 did not open: " + Describe(opened3.availability));
  const OpenOutcome opened12 = OpenPort(context, "COM12,4000000,N,8");
  const PortHandle com12 = opened12.handle;
  if (com12.IsNoPort()) Fail("COM12 did not open: " + Describe(opened12.availability));
  if (failures > 0) return 1;

  // Both ways, byte for byte.
  WritePort(com3, kSent);
  WritePort(com12, kSent);
  Say("sent");
  for (const auto& [name, port] : {std::pair{"COM3", com3}, std::pair{"COM12", com12}}) {
    const std::string answer = ReadAtLeast(port, kAnswer.size(), milliseconds(10000));
    if (answer != kAnswer) Fail(std::string(name) + " answer was " + Hex(answer));
  }

  // Nobody reads COM12 any more: a write far larger than what the line holds gives up in time.
  const std::string flood(256 * 1024, 'x');
  const milliseconds bound = WriteWaitLimit(flood.size(), 4000000, 10);
  const milliseconds took = TimeOf(WritePort, com12, flood);
  std::cerr << "serial_round_trip: write to a port nobody reads took " << took.count()
            << " ms, bound " << bound.count() << " ms" << std::endl;
  if (took > bound + milliseconds(1000)) Fail("the write outlived its bound");
  Say("flooded " + std::to_string(flood.size()));

  // COM3's device goes away.
  Say("vanish");
  std::string reply;
  if (!std::getline(std::cin, reply) || reply.rfind("gone", 0) != 0) Fail("no word of COM3");
  std::string buffer = "stale";
  if (ReadPort(com3, buffer) != 0 || !buffer.empty()) Fail("a vanished port gave bytes");
  const std::string line(4096, 'y');
  const milliseconds vanished_took = TimeOf(WritePort, com3, line);
  if (vanished_took >= milliseconds(1000)) {
    Fail("a write to a vanished port took " + std::to_string(vanished_took.count()) + " ms");
  }

  ClosePort(com3);
  ClosePort(com12);
  Say("done");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tamarind

int main() {
  return tamarind::Run();
}
