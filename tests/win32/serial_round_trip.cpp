// The Windows side of the serial round trip, run by play_serial_devices.py, which plays the
// devices behind COM3 and COM12 and answers the lines this program writes on its standard
// output. COM3's device is unplugged on the way and plugged back as a new pseudo-terminal behind
// the same name. Failures are told on the standard error; the exit code is 0 only when all went
// well.
#include <windows.h>

#include <chrono>
#include <iostream>
#include <optional>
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

milliseconds TimeOf(std::optional<PortLoss> (*write)(PortHandle, std::string_view), PortHandle port,
                    const std::string& bytes) {
  const auto start = Clock::now();
  write(port, bytes);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Tells the player `line` and waits for its reply, which must start with `expected`.
void Ask(const std::string& line, const std::string& expected) {
  Say(line);
  std::string reply;
  if (!std::getline(std::cin, reply) || reply.rfind(expected, 0) != 0) {
    Fail("no '" + expected + "' after '" + line + "'");
  }
}

// Checks that `loss` is one of `port`, found by `call`.
void ExpectLoss(const std::optional<PortLoss>& loss, PortHandle port, const std::string& call) {
  if (!loss) {
    Fail(call + " did not find COM3's device gone");
    return;
  }
  std::cerr << "serial_round_trip: COM3 lost: " << loss->reason << std::endl;
  if (loss->port != port) Fail("the loss names another port");
  if (loss->reason.rfind(call + ": error ", 0) != 0) Fail("the reason is " + loss->reason);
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

  // COM3's device goes away: the next read and write say so at once, and the port is let go.
  Ask("vanish", "gone");
  std::string buffer = "stale";
  const PortRead read = ReadPort(com3, buffer);
  if (read.count != 0 || !buffer.empty()) Fail("a vanished port gave bytes");
  ExpectLoss(read.loss, com3, "ClearCommError");
  const std::string line(4096, 'y');
  const auto start = Clock::now();
  ExpectLoss(WritePort(com3, line), com3, "GetCommState");
  const auto vanished_took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  if (vanished_took >= milliseconds(1000)) {
    Fail("a write to a vanished port took " + std::to_string(vanished_took.count()) + " ms");
  }
  ReleaseLostPort(com3);
  std::string quiet;
  if (ReadPort(com12, quiet).loss) Fail("COM12, still there, was taken for lost");

  // While it is away its name opens nothing; once it is back the same name opens it again.
  const OpenOutcome away = OpenPort(context, "COM3,38400,E,8");
  if (!away.handle.IsNoPort()) {
    Fail("COM3 opened while nothing was behind it");
    ClosePort(away.handle);
  }
  Ask("plug", "back");
  const OpenOutcome reopened = OpenPort(context, "COM3,38400,E,8");
  if (reopened.handle.IsNoPort()) {
    Fail("COM3 did not open again: " + Describe(reopened.availability));
  } else {
    if (WritePort(reopened.handle, kSent)) Fail("the device that came back was taken for lost");
    Say("sent3");
    const std::string answer = ReadAtLeast(reopened.handle, kAnswer.size(), milliseconds(10000));
    if (answer != kAnswer) Fail("COM3 answer after its return was " + Hex(answer));
    ClosePort(reopened.handle);
  }

  ClosePort(com12);
  Say("done");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tamarind

int main() {
  return tamarind::Run();
}
