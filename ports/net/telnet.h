#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The telnet layer (RFC 854, RFC 855) under port control: data with 0xFF doubled, option
// negotiation, sub-negotiations.
namespace tamarind::net::telnet {

inline constexpr unsigned char kIac = 0xFF;
inline constexpr unsigned char kDont = 0xFE;
inline constexpr unsigned char kDo = 0xFD;
inline constexpr unsigned char kWont = 0xFC;
inline constexpr unsigned char kWill = 0xFB;
inline constexpr unsigned char kSubBegin = 0xFA;
inline constexpr unsigned char kSubEnd = 0xF0;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPortOption = 44;

// A sub-negotiation received bigger than this is cut: port control's longest is a few bytes.
inline constexpr std::size_t kMostSubNegotiationBytes = 256;

// `data` with every 0xFF doubled, appended to `out`: a lone 0xFF would start a command.
void AppendEscaped(std::string& out, std::string_view data);

// The three bytes of an option request: IAC, verb (kWill … kDont), option.
std::string OptionRequest(unsigned char verb, unsigned char option);

// A sub-negotiation the peer sent: its option and the bytes between IAC SB option and IAC SE,
// with doubled 0xFF undone.
struct SubNegotiation {
  unsigned char option = 0;
  std::string payload;
  friend bool operator==(const SubNegotiation&, const SubNegotiation&) = default;
};

// What one batch of received bytes holds once the telnet layer is taken off.
struct Received {
  std::string data;     // the port's own bytes
  std::string replies;  // answers to the peer's option requests, to be sent
  std::vector<SubNegotiation> sub_negotiations;
  bool port_control_refused = false;  // the peer said it will not do port control
};

// Takes the telnet layer off the bytes a server sends, however the stream is cut into reads: a
// command or sub-negotiation split across two reads is put together. Option requests are
// answered as RFC 854 asks, never twice for the same state, so no two peers loop: binary and
// suppress-go-ahead are taken in both directions, port control is ours (we offered it), every
// other option is refused. Each answer (its verb and option) goes out at most once per
// connection: a server that asks the same again and again, as a broken or hostile one may
// without end, costs the reading of its requests and nothing more, and what it receives stays a
// few bytes per option. A sub-negotiation keeps at most kMostSubNegotiationBytes, however long
// it runs.
class Receiver {
 public:
  // The client's opening, sent before anything else: it offers port control.
  static std::string Greeting();

  void Take(std::string_view bytes, Received& received);

 private:
  enum class State { Data, Command, Option, Sub, SubCommand };
  void Negotiate(unsigned char verb, unsigned char option, Received& received);

  State state_ = State::Data;
  unsigned char verb_ = 0;
  SubNegotiation sub_;
  bool sub_has_option_ = false;
  std::bitset<256> ours_on_;      // options we do (WILL sent and not withdrawn)
  std::bitset<256> theirs_on_;    // options the peer does (DO sent and not withdrawn)
  std::bitset<256> answered_[4];  // answers sent, by verb (kWill … kDont) and option
};

}  // namespace tamarind::net::telnet
