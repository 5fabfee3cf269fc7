// The telnet layer under port control: what a server's stream holds once it is taken off, also
// when the stream is cut anywhere, and the answers the client gives.
#include "ports/net/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/net/port_control.h"

namespace tamarind::net::telnet {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// What a server sends on connecting, as measured: WILL SGA, DO SGA, WILL ECHO, DONT ECHO,
// DO BINARY, WILL BINARY, DO COM-PORT.
const std::string kServerGreeting =
    Bytes({0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x01, 0xff, 0xfe,
           0x01, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x2c});

TEST(Telnet, DataHasEveryFfDoubled) {
  std::string out = "x";
  AppendEscaped(out, Bytes({0x00, 0xff, 0x41, 0xff, 0xff, 0xf0}));
  EXPECT_EQ(out, "x" + Bytes({0x00, 0xff, 0xff, 0x41, 0xff, 0xff, 0xff, 0xff, 0xf0}));
}

TEST(Telnet, TheServersGreetingIsAnsweredOnceAndEchoRefused) {
  Receiver receiver;
  Received received;
  receiver.Take(kServerGreeting, received);
  EXPECT_EQ(received.data, "");
  // DO SGA, WILL SGA, DONT ECHO; DONT ECHO needs nothing; WILL BINARY, DO BINARY; DO COM-PORT
  // answers our own offer.
  EXPECT_EQ(received.replies, Bytes({0xff, 0xfd, 0x03, 0xff, 0xfb, 0x03, 0xff, 0xfe, 0x01, 0xff,
                                     0xfb, 0x00, 0xff, 0xfd, 0x00}));
  EXPECT_FALSE(received.port_control_refused);

  Received again;
  receiver.Take(kServerGreeting, again);
  EXPECT_EQ(again.replies, "") << "a state already agreed is not answered, a refusal not twice";
}

// A server that asks without end costs the reading of its requests: each answer goes out once
// per connection, whatever comes between, and the stream's data still comes through.
TEST(Telnet, EachAnswerGoesOutOncePerConnection) {
  std::string storm;
  for (int i = 0; i < 10000; ++i) {
    storm +=
        Bytes({0xff, 0xfb, 99, 0xff, 0xfd, 24, 0xff, 0xfb, 0x00, 0xff, 0xfc, 0x00, 0xff, 0xf1});
  }
  Receiver receiver;
  Received received;
  receiver.Take("a" + storm + "b", received);
  receiver.Take(storm, received);
  // DONT 99, WONT 24, DO BINARY, then DONT BINARY when it is withdrawn; never again.
  EXPECT_EQ(received.replies,
            Bytes({0xff, 0xfe, 99, 0xff, 0xfc, 24, 0xff, 0xfd, 0x00, 0xff, 0xfe, 0x00}));
  EXPECT_EQ(received.data, "ab");
}

// A sub-negotiation that never ends keeps only its first bytes, however long it runs, and the
// data after its end comes through.
TEST(Telnet, AnEndlessSubNegotiationIsCut) {
  Receiver receiver;
  Received received;
  receiver.Take(Bytes({0xff, 0xfa, 0x2c}), received);
  const std::string chunk(64 * 1024, 'S');
  for (int i = 0; i < 64; ++i) receiver.Take(chunk, received);
  receiver.Take(Bytes({0xff, 0xf0}) + "data", received);
  ASSERT_EQ(received.sub_negotiations.size(), 1u);
  EXPECT_EQ(received.sub_negotiations[0].payload, std::string(kMostSubNegotiationBytes, 'S'));
  EXPECT_EQ(received.data, "data");
}

TEST(Telnet, UnusedOptionsAreRefusedAndPortControlRefusalIsSeen) {
  struct Row {
    const char* name;
    std::string sent;
    std::string replies;
    bool refused;
  };
  const Row rows[] = {
      {"DO terminal type", Bytes({0xff, 0xfd, 0x18}), Bytes({0xff, 0xfc, 0x18}), false},
      {"WILL status", Bytes({0xff, 0xfb, 0x05}), Bytes({0xff, 0xfe, 0x05}), false},
      {"WONT of something never agreed", Bytes({0xff, 0xfc, 0x22}), "", false},
      {"DONT COM-PORT", Bytes({0xff, 0xfe, 0x2c}), "", true},
  };
  for (const Row& row : rows) {
    Receiver receiver;
    Received received;
    receiver.Take(row.sent, received);
    EXPECT_EQ(received.replies, row.replies) << row.name;
    EXPECT_EQ(received.port_control_refused, row.refused) << row.name;
    EXPECT_EQ(received.data, "") << row.name;
  }
}

// A stream mixing data, a doubled 0xFF, commands, an option request and sub-negotiations (one
// with a doubled 0xFF in its value) comes out the same however it is cut into reads.
TEST(Telnet, CommandsAndSubNegotiationsSplitAcrossReads) {
  const std::string stream =
      "AB" + Bytes({0xff, 0xff}) + "C" + Bytes({0xff, 0xf1}) +  // data 0xFF, NOP
      Bytes({0xff, 0xfa, 0x2c, 0x65, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0xf0}) + "D" +
      Bytes({0xff, 0xfd, 0x18}) + Bytes({0xff, 0xfa, 0x2c, 0x6b, 0x30, 0xff, 0xf0}) +
      Bytes({0x00, 0x0d, 0x0a, 0xff, 0xff});
  const std::string data = "AB" + Bytes({0xff}) + "CD" + Bytes({0x00, 0x0d, 0x0a, 0xff});
  const std::vector<SubNegotiation> subs{{0x2c, Bytes({0x65, 0x00, 0x00, 0xff, 0x00})},
                                         {0x2c, Bytes({0x6b, 0x30})}};
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      Receiver receiver;
      Received received;
      receiver.Take(stream.substr(0, first), received);
      receiver.Take(stream.substr(first, second - first), received);
      receiver.Take(stream.substr(second), received);
      ASSERT_EQ(received.data, data) << "cut at " << first << " and " << second;
      ASSERT_EQ(received.sub_negotiations, subs) << "cut at " << first << " and " << second;
      ASSERT_EQ(received.replies, Bytes({0xff, 0xfc, 0x18}));
    }
  }
}

TEST(PortControl, TheOpeningRequestsAsSent) {
  struct Row {
    const char* name;
    DeviceControl settings;
    std::string requests;
  };
  const std::string kTail = Bytes({0xff, 0xfa, 0x2c, 0x04, 0x01, 0xff, 0xf0,    // one stop bit
                                   0xff, 0xfa, 0x2c, 0x05, 0x01, 0xff, 0xf0,    // no flow control
                                   0xff, 0xfa, 0x2c, 0x0c, 0x03, 0xff, 0xf0});  // purge both
  const Row rows[] = {
      {"115200,N,8",
       {115200, Parity::None, 8, StopBits::One},
       Bytes({0xff, 0xfa, 0x2c, 0x01, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xf0, 0xff, 0xfa,
              0x2c, 0x02, 0x08, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x03, 0x01, 0xff, 0xf0}) +
           kTail},
      {"a rate with 0xFF in it, space parity, 7 bits",
       {0xffff, Parity::Space, 7, StopBits::One},
       Bytes({0xff, 0xfa, 0x2c, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0, 0xff,
              0xfa, 0x2c, 0x02, 0x07, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x03, 0x05, 0xff, 0xf0}) +
           kTail},
      {"nothing named yet: rate and size kept",
       {0, Parity::Even, 0, StopBits::One},
       Bytes({0xff, 0xfa, 0x2c, 0x03, 0x03, 0xff, 0xf0}) + kTail},
  };
  for (const Row& row : rows) {
    std::string requests;
    for (const port_control::Setting& setting : port_control::OpeningSettings(row.settings)) {
      requests += port_control::Request(setting);
    }
    EXPECT_EQ(requests, row.requests) << row.name;
  }
}

TEST(PortControl, AnswersAreTheCommandPlusAHundred) {
  struct Row {
    const char* name;
    unsigned char option;
    std::string payload;
    int command;  // of the setting answered; -1 when it answers none
    std::string value;
  };
  const std::vector<Row> rows = {
      {"baud rate", 0x2c, Bytes({0x65, 0x00, 0x01, 0xc2, 0x00}), 1,
       Bytes({0x00, 0x01, 0xc2, 0x00})},
      {"purge", 0x2c, Bytes({0x70, 0x03}), 12, Bytes({0x03})},
      {"modem state notification", 0x2c, Bytes({0x6b, 0x00}), -1, ""},
      {"another option", 0x18, Bytes({0x65, 0x00}), -1, ""},
      {"empty", 0x2c, "", -1, ""},
  };
  for (const Row& row : rows) {
    const std::optional<port_control::Setting> answer =
        port_control::AnswerTo({row.option, row.payload});
    ASSERT_EQ(answer.has_value(), row.command >= 0) << row.name;
    if (!answer) continue;
    EXPECT_EQ(answer->command, row.command) << row.name;
    EXPECT_EQ(answer->value, row.value) << row.name;
  }
}

}  // namespace
}  // namespace tamarind::net::telnet
