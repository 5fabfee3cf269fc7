// Takes arbitrary bytes as a server's stream through the telnet layer, as one long connection
// does: the same Receiver for every input, so a server that asks again and again over many reads
// is what is fuzzed. Whatever comes, each answer goes out at most once per connection (the
// answers of its whole life stay within one of each verb for each option), a sub-negotiation
// keeps at most its cut, the data is never more than the bytes, and the stream means the same
// whole or cut into reads anywhere.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ports/net/telnet.h"

namespace {

namespace telnet = tamarind::net::telnet;

// Every answer a connection can ever give: four verbs, 256 options, three bytes each.
constexpr std::size_t kMostAnswerBytes = 4 * 256 * 3;

void CheckBounded(const telnet::Received& received, std::size_t size) {
  if (received.data.size() > size) std::abort();
  for (const telnet::SubNegotiation& sub : received.sub_negotiations) {
    if (sub.payload.size() > telnet::kMostSubNegotiationBytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // One connection that lives across the inputs, read a hundred times over each.
  static telnet::Receiver connection;
  static std::size_t answered = 0;
  for (int read = 0; read < 100; ++read) {
    telnet::Received received;
    connection.Take(bytes, received);
    CheckBounded(received, size);
    answered += received.replies.size();
    if (answered > kMostAnswerBytes) std::abort();
  }

  // Whole, or cut into reads of the first byte's size: the same data, answers and
  // sub-negotiations.
  telnet::Receiver whole_receiver;
  telnet::Received whole;
  whole_receiver.Take(bytes, whole);
  CheckBounded(whole, size);
  if (whole.replies.size() > kMostAnswerBytes) std::abort();
  const std::size_t cut = size == 0 ? 1 : 1 + data[0] % 16;
  telnet::Receiver cut_receiver;
  telnet::Received pieces;
  for (std::size_t at = 0; at < size; at += cut) cut_receiver.Take(bytes.substr(at, cut), pieces);
  if (pieces.data != whole.data || pieces.replies != whole.replies ||
      pieces.sub_negotiations != whole.sub_negotiations ||
      pieces.port_control_refused != whole.port_control_refused) {
    std::abort();
  }
  return 0;
}
