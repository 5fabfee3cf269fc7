/*
 * Puts the telnet layer on and takes it off a port-control connection. Outgoing data gets 0xFF
 * doubled, and option requests are built as three bytes. Receiver walks the server's stream one
 * byte at a time through a small state machine, sorting it into data, option negotiations and
 * sub-negotiations. Its state lives in the object between Take calls, so one Receiver serves one
 * connection, and a command cut between two reads is finished by the next. Negotiate turns option
 * requests into replies, collected in Received for the caller to send.
 */
#include "ports/net/telnet.h"

namespace tamarind::net::telnet {
namespace {

bool WeTake(unsigned char option) {
  return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

// Bytes 41 FF are appended as 41 FF FF.
void AppendEscaped(std::string& out, std::string_view data) {
  for (const char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
}

std::string OptionRequest(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Receiver::Greeting() {
  return OptionRequest(kWill, kComPortOption);
}

void Receiver::Negotiate(unsigned char verb, unsigned char option, Received& received) {
  const auto answer = [&](unsigned char reply) {
    // The reply verbs WILL to DONT (0xFB to 0xFE) index answered_ 0 to 3. Once a verb and option
    // pair is sent, it is never sent again, even if the option is later turned off and on.
    std::bitset<256>& sent = answered_[reply - kWill];
    if (sent[option]) return;
    sent[option] = true;
    received.replies += OptionRequest(reply, option);
  };
  switch (verb) {
    case kWill:  // the peer offers to do it
      if (WeTake(option)) {
        if (!theirs_on_[option]) answer(kDo);
        theirs_on_[option] = true;
      } else {
        answer(kDont);
      }
      break;
    case kWont:
      if (theirs_on_[option]) answer(kDont);
      theirs_on_[option] = false;
      break;
    case kDo:  // the peer asks us to do it
      // No reply here: the greeting already sent WILL for port control, so answering would repeat
      // it.
      if (option == kComPortOption) {
        ours_on_[option] = true;  // offered in the greeting: this is the peer's yes
      } else if (WeTake(option)) {
        if (!ours_on_[option]) answer(kWill);
        ours_on_[option] = true;
      } else {
        answer(kWont);
      }
      break;
    case kDont:
      // The refusal is flagged for the caller; a WONT goes back only if a DO had turned port
      // control on first.
      if (option == kComPortOption) received.port_control_refused = true;
      if (ours_on_[option]) answer(kWont);
      ours_on_[option] = false;
      break;
    default:
      break;
  }
}

void Receiver::Take(std::string_view bytes, Received& received) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Command;
        } else {
          received.data += c;
        }
        break;
      case State::Command:
        if (byte == kIac) {
          received.data += c;  // a doubled 0xFF is one data byte
          state_ = State::Data;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::Option;
        } else if (byte == kSubBegin) {
          sub_ = {};
          sub_has_option_ = false;
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, go-ahead, break and the like carry nothing for us
        }
        break;
      case State::Option:
        Negotiate(verb_, byte, received);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubCommand;
        } else if (!sub_has_option_) {
          sub_.option = byte;
          sub_has_option_ = true;
        } else if (sub_.payload.size() < kMostSubNegotiationBytes) {
          sub_.payload += c;
        }
        break;
      case State::SubCommand:
        if (byte == kIac) {
          if (sub_.payload.size() < kMostSubNegotiationBytes) sub_.payload += c;
          state_ = State::Sub;
        } else if (byte == kSubEnd) {
          // An IAC SB followed at once by IAC SE has no option and is not passed on.
          if (sub_has_option_) received.sub_negotiations.push_back(std::move(sub_));
          sub_ = {};
          state_ = State::Data;
        } else {
          // A command inside a sub-negotiation ends it unfinished; the command counts.
          sub_ = {};
          state_ = State::Command;
          // The byte after the IAC is taken as a command: a verb waits for its option byte, and
          // anything else returns to data.
          if (byte >= kWill && byte <= kDont) {
            verb_ = byte;
            state_ = State::Option;
          } else {
            state_ = State::Data;
          }
        }
        break;
    }
  }
}

}  // namespace tamarind::net::telnet
