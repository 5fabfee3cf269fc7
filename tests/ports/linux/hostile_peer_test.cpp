// Ports on other machines against servers that storm, flood or never finish what they start:
// every open and every read ends within its bound plus one read, an option is answered once
// however often it is asked, and what is read past the answer cap is dropped and counted.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ports/answer_budget.h"
#include "ports/net/network_port.h"
#include "ports/net/telnet.h"
#include "ports/port_channel.h"
#include "testing/hostile_peer.h"
#include "testing/occurrences.h"
#include "testing/poll_until.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::HostileBehaviour;
using testing::HostileServer;

// One read of the socket and the checks of the clock around it, on a loaded machine under the
// sanitizers: what a bound may be overrun by.
constexpr milliseconds kOneRead{250};

// A scratch folder whose port map sends COM1 to `server`, and the context read from it.
struct MappedTo {
  explicit MappedTo(const HostileServer& server) {
    testing::WritePortMap({{1, server.Address()}});
    context.map = PortMap::Read();
  }
  testing::ScratchDir scratch;
  PortContext context;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// The servers that answer the settings while they attack: the port opens, each of a run of
// reads ends within the step's bound plus one read, and the port still carries a line to the
// server.
TEST(HostilePeers, ReadsEndOnTimeAndTheLineGetsThrough) {
  for (const HostileBehaviour behaviour :
       {HostileBehaviour::OptionStorm, HostileBehaviour::NopFlood,
        HostileBehaviour::EndlessSubNegotiation, HostileBehaviour::FloodInJob,
        HostileBehaviour::RawFlood}) {
    SCOPED_TRACE(testing::NameOf(behaviour));
    HostileServer server(behaviour);
    MappedTo mapped(server);
    const OpenOutcome opened = OpenPort(mapped.context, "COM1,115200,N,8");
    ASSERT_EQ(opened.availability, Availability::Available)
        << Describe(opened.availability, opened.holder);

    std::string buffer;
    milliseconds longest{0};
    for (int step = 0; step < 10; ++step) {
      const auto start = steady_clock::now();
      const PortRead read = ReadPort(opened.handle, buffer);
      longest =
          std::max(longest, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start));
      EXPECT_FALSE(read.loss);
      EXPECT_LE(read.count, kAnswerKeptBytes);
      EXPECT_EQ(read.count, buffer.size());
      if (read.dropped > 0) {
        EXPECT_EQ(read.count, kAnswerKeptBytes) << "dropped only past the cap";
      }
    }
    EXPECT_LT(longest, net::kReadBound + kOneRead);

    EXPECT_FALSE(WritePort(opened.handle, "line\r"));
    EXPECT_TRUE(testing::PollUntil([&] { return !server.LineTimes().empty(); }, milliseconds(3000)))
        << "the line reached the server";
    ClosePort(opened.handle);
  }
}

TEST(HostilePeers, AnOptionAskedWithoutEndIsRefusedOnce) {
  HostileServer server(HostileBehaviour::OptionStorm);
  MappedTo mapped(server);
  const OpenOutcome opened = OpenPort(mapped.context, "COM1,9600,N,8");
  ASSERT_EQ(opened.availability, Availability::Available);
  std::string buffer;
  for (int step = 0; step < 5; ++step) ReadPort(opened.handle, buffer);
  const std::uint64_t storm = server.BytesSent();
  ClosePort(opened.handle);

  const std::string dont_99 = Bytes({net::telnet::kIac, net::telnet::kDont, 99});
  EXPECT_GT(storm, 1000u * 3) << "the server asked a thousand times and more";
  EXPECT_EQ(testing::Occurrences(server.Received(), dont_99), 1u);
}

// Servers that never answer the settings: one floods data, one asks for an option without end.
// The open fails at its bound, plus one read at most.
TEST(HostilePeers, AnOpenEndsWithinItsBoundWhateverTheServerSends) {
  HostileServer flood(HostileBehaviour::FloodAtOpen);
  MappedTo mapped(flood);
  const auto start = steady_clock::now();
  const OpenOutcome opened = OpenPort(mapped.context, "COM1,9600,N,8");
  const auto took = steady_clock::now() - start;
  EXPECT_TRUE(opened.handle.IsNoPort());
  EXPECT_EQ(Describe(opened.availability, opened.holder),
            "setting refused by the server: baud rate 9600 not answered");
  EXPECT_GE(took, net::kAnswerBound);
  EXPECT_LT(took, net::kAnswerBound + kOneRead);
  EXPECT_GT(flood.BytesSent(), kAnswerKeptBytes) << "the server flooded the open";
}

// A stop request that comes while ports open (SIGTERM blocked, as the windowless front end blocks
// it to read it in its own loop) ends the open within a slice of its wait, not at its bound, so
// the front end can act on it at once.
TEST(HostilePeers, AStopRequestCutsAnOpenShort) {
  HostileServer flood(HostileBehaviour::FloodAtOpen);
  MappedTo mapped(flood);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigset_t previous;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &previous), 0);
  const pthread_t opener = pthread_self();
  const auto start = steady_clock::now();
  std::thread stopper([opener] {
    std::this_thread::sleep_for(milliseconds(300));
    pthread_kill(opener, SIGTERM);
  });
  const OpenOutcome opened = OpenPort(mapped.context, "COM1,9600,N,8");
  const auto took = steady_clock::now() - start;
  stopper.join();
  const timespec no_wait{};
  const int taken = sigtimedwait(&stop, nullptr, &no_wait);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  EXPECT_EQ(taken, SIGTERM) << "the request stays for the front end to take";
  EXPECT_TRUE(opened.handle.IsNoPort());
  EXPECT_EQ(Describe(opened.availability, opened.holder),
            "could not be opened: the program is stopping");
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(300) + kOneRead + milliseconds(100)) << "within a slice of its wait";
}

// A plain server floods from the first byte: what the open heard and what a read takes are each
// kept up to the answer cap, and the rest is read, dropped and counted.
TEST(HostilePeers, APlainFloodIsKeptUpToTheCapAndTheRestCounted) {
  HostileServer server(HostileBehaviour::RawFlood);
  MappedTo mapped(server);
  const OpenOutcome opened = OpenPort(mapped.context, "COM1,115200,N,8");
  ASSERT_EQ(opened.availability, Availability::Available);

  // The flood fills the connection while the port is not read; a read given a whole second then
  // finds more waiting than the cap. How much a loopback connection holds depends on the kernel's
  // tuning, so a few rounds are allowed for it.
  std::string buffer;
  PortRead read;
  for (int round = 0; round < 5 && read.dropped == 0; ++round) {
    std::this_thread::sleep_for(milliseconds(500));
    read = net::ReadNetworkPort(opened.handle, buffer, steady_clock::now() + milliseconds(1000));
    EXPECT_LE(read.count, kAnswerKeptBytes);
  }
  EXPECT_EQ(read.count, kAnswerKeptBytes);
  EXPECT_EQ(buffer.size(), kAnswerKeptBytes);
  EXPECT_GT(read.dropped, 0u);
  EXPECT_EQ(buffer.substr(0, 12), "flood flood ") << "the kept bytes are the first ones";
  ClosePort(opened.handle);
}

}  // namespace
}  // namespace tamarind
