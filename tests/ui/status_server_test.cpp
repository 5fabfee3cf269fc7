/*
 * Tests the status server in layers: reading a listen address, answering one raw HTTP request from
 * a RigWatch without a socket, the counters a watched job publishes, the step-lateness histogram,
 * and the live server over loopback TCP. RigWatchTest drives a Presenter by hand, one poll tick
 * and then step ticks on a fake clock, against a pseudo-terminal device. It then reads the latest
 * snapshot the watch holds and the metrics text made from that snapshot. StatusServerTest binds
 * port 0 so the system picks a free port, then checks answers, the per-connection time limit, the
 * connection cap and the request size limit with real clients.
 */
#include "ui/status_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_names.h"
#include "testing/fake_clock.h"
#include "testing/poll_until.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/tcp_client.h"
#include "testing/texts.h"
#include "ui/metrics_text.h"
#include "ui/presenter.h"

namespace tamarind {
namespace {

using namespace std::chrono_literals;

// Each case pairs a text with the host it must yield, or with no host when it must be refused. The
// port is compared only when both sides parse: ":9100" takes the loopback host, while a bare
// number, port 0 or 65536, a sign, a stray letter and an unbracketed or unclosed IPv6 host are all
// refused.
TEST(ListenAddress, IsReadAsWrittenWithABarePortOnTheLoopback) {
  struct Case {
    std::string text;
    std::optional<std::string> host;
    int port = 0;
  };
  const Case cases[] = {
      {":9100", "127.0.0.1", 9100}, {"0.0.0.0:80", "0.0.0.0", 80},
      {"[::1]:9100", "::1", 9100},  {"192.168.1.5:65535", "192.168.1.5", 65535},
      {"9100", std::nullopt},       {":", std::nullopt},
      {":0", std::nullopt},         {":65536", std::nullopt},
      {":91x", std::nullopt},       {"::1:9100", std::nullopt},
      {"[::1:9100", std::nullopt},  {":+80", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ListenAddress> address = ParseListenAddress(c.text);
    // Presence is compared first, so that a wrong acceptance or a wrong refusal is reported with
    // the text that caused it.
    EXPECT_EQ(address.has_value(), c.host.has_value()) << c.text;
    if (address && c.host) {
      EXPECT_EQ(address->host, *c.host) << c.text;
      EXPECT_EQ(address->port, c.port) << c.text;
    }
  }
}

// Only GET and HEAD of /metrics, /status and / get 200, and a query string does not change the
// path. Other methods get 405, unknown paths get 404, and a line that is not a request gets 400.
TEST(StatusAnswers, OnlyGetAndHeadOfTheThreePagesAreAnswered) {
  RigWatch watch("tamarind-run", "/srv/tamarind/rig1");
  struct Case {
    std::string request;
    std::string status_line;
    std::string content_type;
    bool body;
  };
  const Case cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
       "text/plain; version=0.0.4; charset=utf-8", true},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK",
       "text/plain; version=0.0.4; charset=utf-8", false},
      {"GET /status?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "application/json", true},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html; charset=utf-8", true},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       "text/plain; charset=utf-8", true},
      {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "text/plain; charset=utf-8",
       true},
      {"GET /TxData.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8",
       true},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", true},
  };
  for (const Case& c : cases) {
    const std::string response = AnswerRequest(c.request, watch);
    EXPECT_TRUE(response.starts_with(c.status_line + "\r\n")) << c.request;
    EXPECT_NE(response.find("\r\nContent-Type: " + c.content_type + "\r\n"), std::string::npos)
        << c.request;
    // The body starts after the blank line that ends the head. std::stoul reads only the digits of
    // Content-Length and stops at the CRLF after them, so a HEAD answer must send no body bytes
    // whatever length it declares.
    const std::size_t body = response.find("\r\n\r\n") + 4;
    const std::size_t length_at = response.find("Content-Length: ") + 16;
    const std::size_t length = std::stoul(response.substr(length_at));
    EXPECT_EQ(response.size() - body, c.body ? length : 0) << c.request;
    // A 405 answer must also name the methods that are allowed.
    if (c.status_line.find("405") != std::string::npos) {
      EXPECT_NE(response.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
    }
  }
}

// A job of two passes on a pseudo-terminal, driven tick by tick, watched as a status server
// watches it: what it published is what the job did.
class RigWatchTest : public ::testing::Test, public StepTimerSwitch {
 protected:
  // The fake clock goes into the model before Start, so every time the presenter reads is one that
  // the test advances itself. The port map puts the device on COM3.
  RigWatchTest() {
    model_.clock = &clock_;
    testing::WritePortMap({{3, device_.path()}});
    testing::WriteFile(kSettingsFileName, testing::SettingsText("200", "1"));
    presenter_.Watch().StartWatching();
    presenter_.Start();
  }
  // The fixture passes itself to the presenter as the step timer switch, and this request is
  // ignored because RunJob calls StepTick itself.
  void SwitchStepTimer(bool) override {}

  // Runs the job in the job file to its end; the device answers each line with `answer`.
  void RunJob(const std::string& answer) {
    // A single poll tick must find the job file and turn the step timer on, and the loop then runs
    // until the job turns it off.
    presenter_.PollTick();
    ASSERT_TRUE(model_.timers.step_enabled);
    while (model_.timers.step_enabled) {
      // When the program has written to the device within 100 ms, the answer goes back and the
      // loop waits until it is readable. Only then do the 100 ms advance and the next step tick,
      // so the step sees the answer.
      if (device_.Read(1, 100ms).size() > 0) {
        device_.Write(answer);
        device_.WaitUntilReadable();
      }
      clock_.Advance(100);
      presenter_.StepTick();
    }
  }

  testing::ScratchDir dir_;
  testing::PtyDevice device_;
  testing::FakeClock clock_;
  Model model_;
  Presenter presenter_{model_, *this, {}, [](std::string_view) {}, "tamarind-run"};
};

// The first job has two passes of two lines, which is 4 steps and 4 lines sent. That is 14 bytes
// sent ("AT\r" is 3 and "ATI\r" is 4, each twice), 16 bytes received (four "OK\r\n" of 4 bytes),
// and 2 checks that both pass.
TEST_F(RigWatchTest, CountersOnlyGrowAcrossJobsAndSayWhatWentThroughThePort) {
  testing::WriteFile(kJobFileName, "COM3,AT<0d>\r\n#expect OK\r\nCOM3,ATI<0d>\r\n");
  RunJob("OK\r\n");  // two passes, two lines each: one check of two fails ("ATI" is unchecked)
  std::shared_ptr<const RigSnapshot> first = presenter_.Watch().Latest();
  EXPECT_EQ(first->jobs_completed_total, 1);
  EXPECT_EQ(first->steps_total, 4);
  EXPECT_EQ(first->step_late.count, 4);
  EXPECT_EQ(first->checks_total, 2);
  EXPECT_EQ(first->check_failures_total, 0);
  EXPECT_EQ(first->last_job_success, true);
  // Ports are indexed from COM1, so index 2 is COM3, and the unmapped COM1 at index 0 is
  // unavailable.
  const WatchedPort& com3 = first->ports[2];
  EXPECT_TRUE(com3.available);
  EXPECT_EQ(com3.state, "available");
  EXPECT_EQ(com3.traffic.lines_sent, 4);
  EXPECT_EQ(com3.traffic.bytes_sent, 2 * (3 + 4));  // "AT\r" and "ATI\r", twice
  EXPECT_EQ(com3.traffic.bytes_received, 4 * 4);
  EXPECT_EQ(com3.traffic.last_line, "COM3,ATI<0d>");
  EXPECT_EQ(com3.traffic.last_answer, "OK\r\n");
  EXPECT_FALSE(first->ports[0].available);

  testing::WriteFile(kJobFileName, "COM3,AT<0d>\r\n#expect OK\r\n");
  RunJob("ERROR\r\n");
  std::shared_ptr<const RigSnapshot> second = presenter_.Watch().Latest();
  // The second job adds one checked line over two passes that answers ERROR. That makes 4 checks,
  // 2 failed and 4 + 2 = 6 lines, and also 6 timed steps, which is the +Inf bucket below.
  EXPECT_EQ(second->jobs_completed_total, 2);
  EXPECT_EQ(second->checks_total, 4) << "the first job's checks still count";
  EXPECT_EQ(second->check_failures_total, 2);
  EXPECT_EQ(second->last_job_success, false);
  EXPECT_EQ(second->ports[2].state, "failed");
  EXPECT_EQ(second->ports[2].traffic.lines_sent, 6);

  // The metrics text renders the same snapshot, so its totals are those of both jobs together.
  const std::string metrics = MetricsText(*second);
  EXPECT_NE(metrics.find("\ntamarind_checks_total 4\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\ntamarind_check_failures_total 2\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ntamarind_port_available{port=\"COM3\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ntamarind_port_available{port=\"COM1\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ntamarind_port_lines_sent_total{port=\"COM3\"} 6\n"), std::string::npos);
  EXPECT_NE(metrics.find("\ntamarind_step_late_seconds_bucket{le=\"+Inf\"} 6\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("\ntamarind_last_job_success 0\n"), std::string::npos);
}

// Each at_most bucket counts every step at or under its bound. 0 is within 1 ms, 0, 3 ms and 3 ms
// are within 5 ms, adding 0.2 s gives 4 within 250 ms, and 7 s is past the last bound, so it
// counts only in count. The sum is 7.206.
TEST(StepLatenessHistogram, BucketsCountEveryStepAtMostThatLate) {
  StepLateness late;
  for (const double seconds : {0.0, 0.003, 0.003, 0.2, 7.0}) late.Add(seconds);
  EXPECT_EQ(late.count, 5);
  EXPECT_EQ(late.at_most[0], 1);  // ≤ 1 ms
  EXPECT_EQ(late.at_most[2], 3);  // ≤ 5 ms
  EXPECT_EQ(late.at_most[7], 4);  // ≤ 250 ms
  EXPECT_EQ(late.at_most[9], 4);  // ≤ 1 s: the 7 s step only in +Inf
  EXPECT_DOUBLE_EQ(late.sum_seconds, 7.206);
}

// The server on a port of the system's choosing, answering from an empty watch.
class StatusServerTest : public ::testing::Test {
 protected:
  // server_ is optional so each test can build the server with its own connection lifetime. Port()
  // reports the port the system bound for port 0.
  void Start(std::chrono::milliseconds lifetime = StatusServer::kConnectionLifetime) {
    server_.emplace(lifetime);
    ASSERT_TRUE(server_->Start({"127.0.0.1", 0}, watch_).ok);
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  RigWatch watch_{"tamarind-run", "/srv/tamarind/rig1"};
  std::optional<StatusServer> server_;
  int port_ = 0;
};

TEST_F(StatusServerTest, AnswersMetricsOverTheNetworkAndClosesTheConnection) {
  Start();
  testing::TcpClient client(port_);
  client.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string response = client.ReadUntilClosed(2s);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  EXPECT_NE(response.find("tamarind_info{program=\"tamarind-run\""), std::string::npos);
  EXPECT_NE(response.find("\ntamarind_port_available{port=\"COM30\"} 0\n"), std::string::npos);
}

// The request is 26 bytes sent 20 ms apart, about 520 ms in all, so the 300 ms lifetime runs out
// mid-request. The server must close without any answer well within 2 s and then drop the
// connection from its count.
TEST_F(StatusServerTest, ASlowClientIsClosedAtTheEndOfItsTimeAndHoldsNothingAfter) {
  Start(300ms);
  testing::TcpClient slow(port_);
  const auto start = std::chrono::steady_clock::now();
  std::string response;
  // A byte at a time, never finishing its request.
  for (const char byte : std::string("GET /metrics HTTP/1.1\r\nX: ")) {
    slow.Send(std::string(1, byte));
    // Sending stops early once the server has closed its side.
    if (slow.Closed()) break;
    std::this_thread::sleep_for(20ms);
  }
  response = slow.ReadUntilClosed(3s);
  EXPECT_TRUE(slow.Closed());
  EXPECT_EQ(response, "") << "closed without an answer";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(testing::PollUntil([&] { return server_->Connections() == 0; }, 2s));
}

// A thousand clients connect and send nothing. The server must hold no more than
// kConnectionsAtMost of them and still answer a client that arrives after them. The descriptor
// limit is raised so that the test process can open that many sockets.
TEST_F(StatusServerTest, AThousandIdleConnectionsNeitherGrowItNorKeepARealClientOut) {
  testing::TcpClient::RaiseDescriptorLimit();
  Start();
  std::vector<std::unique_ptr<testing::TcpClient>> crowd;
  for (int i = 0; i < 1000; ++i) crowd.push_back(std::make_unique<testing::TcpClient>(port_));
  EXPECT_TRUE(testing::PollUntil(
      [&] { return server_->Connections() == StatusServer::kConnectionsAtMost; }, 5s));
  testing::TcpClient client(port_);
  client.Send("GET /status HTTP/1.1\r\n\r\n");
  const std::string response = client.ReadUntilClosed(5s);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response.substr(0, 200);
  EXPECT_NE(response.find("\"folder\":\"/srv/tamarind/rig1\""), std::string::npos);
  EXPECT_LE(server_->Connections(), StatusServer::kConnectionsAtMost);
}

TEST_F(StatusServerTest, AnOversizedRequestHeadIsRefused) {
  Start();
  testing::TcpClient client(port_);
  // The head is longer than kRequestBytesAtMost and has no blank line to end it, so the server
  // must refuse it with 431 instead of waiting for the rest.
  client.Send("GET /metrics HTTP/1.1\r\nX: " + std::string(StatusServer::kRequestBytesAtMost, 'a'));
  const std::string response = client.ReadUntilClosed(2s);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 431 ")) << response.substr(0, 100);
}

}  // namespace
}  // namespace tamarind
