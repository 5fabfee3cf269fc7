// Takes arbitrary bytes as what a port-control server answers while a port opens: through the
// telnet layer, each sub-negotiation read as an answer to a setting and said in words. Whatever
// comes, an answer names a setting's command, its words are short, and a setting sent
// as a request comes back whole through the telnet layer, whatever its value's bytes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ports/net/port_control.h"
#include "ports/net/telnet.h"

namespace {

namespace port_control = tamarind::net::port_control;
namespace telnet = tamarind::net::telnet;

// The answers are to the commands 1 to 12; 106 and 107 are the server's notices, not answers.
bool IsSettingCommand(unsigned char command) {
  return command >= port_control::kSetBaudRate && command <= port_control::kPurgeData &&
         command != 6 && command != 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  telnet::Receiver receiver;
  telnet::Received received;
  receiver.Take(bytes, received);
  for (const telnet::SubNegotiation& sub : received.sub_negotiations) {
    const std::optional<port_control::Setting> answer = port_control::AnswerTo(sub);
    if (!answer) continue;
    if (!IsSettingCommand(answer->command)) std::abort();
    if (answer->value.size() >= telnet::kMostSubNegotiationBytes) std::abort();
    // A value of any length is said in a few words: it is read as one number.
    if (port_control::Describe(*answer).size() > 64) std::abort();
  }

  // The input as a setting: its first byte the command (never 0xFF: no command is), the rest the
  // value.
  if (size == 0 || size > telnet::kMostSubNegotiationBytes || data[0] == 0xFF) return 0;
  const port_control::Setting setting{data[0], std::string(bytes.substr(1))};
  telnet::Receiver server;
  telnet::Received request;
  server.Take(port_control::Request(setting), request);
  if (!request.data.empty() || request.sub_negotiations.size() != 1) std::abort();
  const telnet::SubNegotiation& sub = request.sub_negotiations.front();
  if (sub.option != telnet::kComPortOption) std::abort();
  if (sub.payload != std::string(1, static_cast<char>(setting.command)) + setting.value) {
    std::abort();
  }
  return 0;
}
