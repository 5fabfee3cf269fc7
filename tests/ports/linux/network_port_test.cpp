// Ports on other machines against a real ser2net on 127.0.0.1 serving pseudo-terminals, and
// against servers the test plays itself where a behaviour cannot be had from it (one that
// refuses a setting, one that never answers, one that stops reading).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_descriptor.h"
#include "ports/linux/termios_translation.h"
#include "ports/net/network_port.h"
#include "ports/net/port_control.h"
#include "ports/net/telnet.h"
#include "ports/port_channel.h"
#include "ports/write_wait.h"
#include "testing/loopback.h"
#include "testing/other_process.h"
#include "testing/poll_until.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"
#include "testing/silent_host.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::PtyDevice;
using testing::ScratchDir;
using testing::Ser2net;

std::string EveryByteValue() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on 127.0.0.1 the test plays a server with.
class Listener {
 public:
  explicit Listener(int backlog = 8, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_.get(), backlog), 0);
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }
  int Accept() const { return ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  UniqueDescriptor fd_;
  std::uint16_t port_ = 0;
};

// Two ptys behind one ser2net: COM1 port control to the first, COM2 plain TCP to the second;
// COM3 port control and COM4 plain TCP to a device that does not exist; COM5 a port nothing
// listens on. Every other port has no device.
class BehindSer2net : public ::testing::Test {
 protected:
  BehindSer2net()
      : server_({{Ser2net::Accepter::PortControl, devices_[0].path()},
                 {Ser2net::Accepter::RawTcp, devices_[1].path()},
                 {Ser2net::Accepter::PortControl, (scratch_.path() / "gone").string()},
                 {Ser2net::Accepter::RawTcp, (scratch_.path() / "gone").string()}},
                scratch_.path()) {
    testing::WritePortMap(
        {{1, server_.Address(0)},
         {2, server_.Address(1)},
         {3, server_.Address(2)},
         {4, server_.Address(3)},
         {5, "rfc2217://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort())}});
    context_.map = PortMap::Read();
  }

  // What the port has read until `size` bytes came, or two seconds passed.
  static std::string ReadUntil(PortHandle port, std::size_t size) {
    std::string got;
    std::string buffer;
    testing::PollUntil(
        [&] {
          ReadPort(port, buffer);
          got += buffer;
          return got.size() >= size;
        },
        milliseconds(2000));
    return got;
  }

  ScratchDir scratch_;
  PtyDevice devices_[2];
  Ser2net server_;
  PortContext context_;
};

TEST_F(BehindSer2net, EveryByteValueBothWaysThroughBothForms) {
  const std::string bytes = EveryByteValue();
  for (const char* specification : {"COM1,115200,N,8", "COM2,115200,N,8"}) {
    PtyDevice& device = devices_[specification[3] - '1'];
    const OpenOutcome opened = OpenPort(context_, specification);
    ASSERT_EQ(opened.availability, Availability::Available)
        << specification << ": " << Describe(opened.availability, opened.holder);

    EXPECT_FALSE(WritePort(opened.handle, bytes)) << specification;
    EXPECT_EQ(device.Read(bytes.size()), bytes) << specification << ": to the device";
    device.Write(bytes);
    EXPECT_EQ(ReadUntil(opened.handle, bytes.size()), bytes) << specification << ": from it";
    ClosePort(opened.handle);
  }
}

TEST_F(BehindSer2net, TheSettingsLineReachesThePtyBehindPortControl) {
  for (const std::uint32_t rate : {115200u, 9600u}) {
    const OpenOutcome opened = OpenPort(context_, "COM1," + std::to_string(rate) + ",N,8");
    ASSERT_EQ(opened.availability, Availability::Available);
    termios2 settings{};
    ASSERT_EQ(::ioctl(devices_[0].slave_fd(), TCGETS2, &settings), 0);
    EXPECT_EQ(serial_backend::BaudRateOf(settings), rate);
    ClosePort(opened.handle);
  }
}

TEST_F(BehindSer2net, PortsThatCannotBeOpenedSayWhy) {
  struct Row {
    const char* specification;
    Availability why;
    const char* details_start;
  };
  const Row rows[] = {
      {"COM3,9600,N,8", Availability::ServerClosed, "Device open failure: "},
      {"COM4,9600,N,8", Availability::ServerClosed, "Device open failure: "},
      {"COM5,9600,N,8", Availability::ConnectionRefused, ""},
  };
  for (const Row& row : rows) {
    const OpenOutcome opened = OpenPort(context_, row.specification);
    EXPECT_TRUE(opened.handle.IsNoPort()) << row.specification;
    EXPECT_EQ(opened.availability, row.why) << row.specification;
    EXPECT_TRUE(opened.holder.starts_with(row.details_start))
        << row.specification << ": " << opened.holder;
  }
}

// The sockets this process has open.
int OpenSockets() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) {
      ++count;
    }
  }
  return count;
}

// A stopped server is a lost port, said as a vanished device is: the next read or write gives
// the loss with its reason, releasing the port closes its connection, and once the server is
// back the same names open again.
TEST_F(BehindSer2net, AStoppedServerIsALostPortUntilItIsBack) {
  const int sockets_before = OpenSockets();
  const PortHandle control = OpenPort(context_, "COM1,9600,N,8").handle;
  const PortHandle plain = OpenPort(context_, "COM2,9600,N,8").handle;
  ASSERT_FALSE(control.IsNoPort());
  ASSERT_FALSE(plain.IsNoPort());
  server_.Stop();

  const std::string closed = "connection closed by the server";
  std::string buffer = "stale";
  const PortRead read = ReadPort(control, buffer);
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(read.loss, (PortLoss{control, closed})) << "found by the next read";
  const auto start = steady_clock::now();
  const std::vector<PortLoss> lost = WritePorts({{{plain, "ATZ\r"}, {control, "ATZ\r"}}});
  EXPECT_LT(steady_clock::now() - start, milliseconds(500)) << "a lost port is not waited for";
  EXPECT_EQ(lost, (std::vector<PortLoss>{{plain, closed}, {control, closed}}))
      << "found by the next write, and said again until released, in the order given";

  EXPECT_EQ(ReleaseLostPort(control), kNoPort);
  EXPECT_EQ(ReleaseLostPort(plain), kNoPort);
  EXPECT_EQ(OpenSockets(), sockets_before) << "the connections are closed";

  server_.Start();
  for (const char* specification : {"COM1,9600,N,8", "COM2,9600,N,8"}) {
    const OpenOutcome again = OpenPort(context_, specification);
    ASSERT_EQ(again.availability, Availability::Available)
        << specification << ": " << Describe(again.availability, again.holder);
    EXPECT_FALSE(WritePort(again.handle, "AT\r")) << specification;
    EXPECT_EQ(devices_[specification[3] - '1'].Read(3), "AT\r") << specification;
    ClosePort(again.handle);
  }
}

// Thirty ports whose host never answers: connected together, they cost one bound.
TEST(NetworkPorts, ThirtyHostsThatDoNotAnswerCostOneBound) {
  ScratchDir scratch;
  const testing::SilentHost silent;
  std::map<int, std::string> devices;
  for (int number = 1; number <= 30; ++number) devices[number] = silent.Address();
  testing::WritePortMap(devices);
  PortContext context;
  context.map = PortMap::Read();
  const PortSettings settings = PortSettings::From("9600,N,8");
  std::vector<std::string> names;
  for (int number = 1; number <= 30; ++number) names.push_back("COM" + std::to_string(number));
  std::vector<PortToOpen> ports;
  for (const std::string& name : names) ports.push_back({name, settings});

  // Watched from the side while it runs: one after another, at most one connection would be
  // waiting at a time.
  std::vector<OpenOutcome> opened;
  const auto start = steady_clock::now();
  const int most_waiting = silent.MostWaitingWhile([&] { opened = OpenPorts(context, ports); });
  const auto took = steady_clock::now() - start;

  for (const OpenOutcome& outcome : opened) {
    EXPECT_EQ(outcome.availability, Availability::Unreachable);
    EXPECT_EQ(Describe(outcome.availability, outcome.holder),
              "host unreachable: no answer within 2000 ms");
  }
  EXPECT_EQ(most_waiting, 30) << "all thirty connections wait together";
  EXPECT_GE(took, net::kConnectBound) << "each waited its whole bound";
}

// A port-control server played by the test: it takes the client's opening, answers each
// setting with `answer(command, value)`, and keeps what it received.
class PlayedServer {
 public:
  using Answer = std::function<std::string(unsigned char command, const std::string& value)>;
  explicit PlayedServer(Answer answer)
      : thread_([this, answer] {
          UniqueDescriptor client(listener_.Accept());
          char chunk[256];
          net::telnet::Receiver receiver;
          const auto deadline = steady_clock::now() + milliseconds(3000);
          while (steady_clock::now() < deadline) {
            pollfd ready{client.get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t count = ::read(client.get(), chunk, sizeof chunk);
            if (count <= 0) break;
            net::telnet::Received taken;
            receiver.Take({chunk, static_cast<std::size_t>(count)}, taken);
            for (const net::telnet::SubNegotiation& sub : taken.sub_negotiations) {
              const auto command = static_cast<unsigned char>(sub.payload.front());
              const std::string reply =
                  net::port_control::Request({static_cast<unsigned char>(command + 100),
                                              answer(command, sub.payload.substr(1))});
              if (!testing::SendToPeer(client.get(), reply)) break;
            }
          }
        }) {}
  ~PlayedServer() { thread_.join(); }
  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  Listener listener_;
  std::thread thread_;
};

// A played server answers a client that may already have closed (a port refused at its first
// answer closes at once). Its writes fail then; they must not raise SIGPIPE, whose default ends
// the whole test program without a word. Checked in a child with that default in force.
TEST(NetworkPorts, APlayedServerWritingToAClientThatHasGoneFailsQuietly) {
  const testing::ChildOutcome server = testing::RunInChild([] {
    ::signal(SIGPIPE, SIG_DFL);
    Listener listener;
    UniqueDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(listener.port());
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return std::string("no connection");
    }
    UniqueDescriptor accepted(listener.Accept());
    client.Reset();
    // The first write after the close may still go out; the peer's reset makes a later one fail.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (!testing::SendToPeer(accepted.get(), "answer")) return std::string("failed quietly");
      std::this_thread::sleep_for(milliseconds(10));
    }
    return std::string("every write to the closed client succeeded");
  });
  EXPECT_TRUE(server.ExitedNormally()) << server.Describe();
  EXPECT_EQ(server.said, "failed quietly");
}

TEST(NetworkPorts, ASettingAnsweredWithAnotherValueRefusesThePort) {
  ScratchDir scratch;
  PlayedServer server([](unsigned char command, const std::string& value) {
    return command == net::port_control::kSetParity ? std::string(1, '\x04') : value;  // mark
  });
  testing::WritePortMap({{1, server.Address()}});
  PortContext context;
  context.map = PortMap::Read();

  const OpenOutcome opened = OpenPort(context, "COM1,115200,O,8");
  EXPECT_TRUE(opened.handle.IsNoPort());
  EXPECT_EQ(Describe(opened.availability, opened.holder),
            "setting refused by the server: parity odd (the server set parity mark)");
}

TEST(NetworkPorts, AServerThatStopsReadingEndsTheWriteAtItsBound) {
  ScratchDir scratch;
  // It accepts and never reads, with a small receive buffer: the connection soon takes no more.
  Listener never_reads(8, 4096);
  testing::WritePortMap({{1, "socket://127.0.0.1:" + std::to_string(never_reads.port())}});
  PortContext context;
  context.map = PortMap::Read();
  // A plain TCP port applies no settings, but its writes are bounded by the line's rate all the
  // same; a high one keeps the bound short.
  const PortHandle port = OpenPort(context, "COM1,100000000,N,8").handle;
  ASSERT_FALSE(port.IsNoPort());
  const std::string line(4 * 1024 * 1024, 'x');
  const milliseconds bound = WriteWaitLimit(line.size(), 100000000, 10);

  const auto start = steady_clock::now();
  const std::optional<PortLoss> loss = WritePort(port, line);
  const auto took = steady_clock::now() - start;

  EXPECT_GE(took, milliseconds(200)) << "the port was waited for";
  EXPECT_LT(took, bound + milliseconds(1000)) << "bound " << bound.count() << " ms";
  EXPECT_FALSE(loss) << "a server that stops reading is not a lost port";
  ClosePort(port);
}

}  // namespace
}  // namespace tamarind
