// Jobs whose ports are served by hostile peers on 127.0.0.1 (an option storm, a NOP flood, a
// sub-negotiation that never ends, servers flooding data), driven by the engine on its fake clock:
// the jobs run to their end with one record per port and step, the steps end on time, an answer
// is kept up to the cap, and the storming server gets one refusal of its option.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ports/answer_budget.h"
#include "ports/net/network_port.h"
#include "ports/net/telnet.h"
#include "testing/engine_fixture.h"
#include "testing/hostile_peer.h"
#include "testing/occurrences.h"

namespace tamarind {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::EngineTest;
using testing::HostileBehaviour;
using testing::HostileServer;

class HostilePeersJobTest : public EngineTest {
 protected:
  // Maps port n (from 1) to the n-th server, available, and polls a job of two lines for each.
  void PollJobOn(const std::vector<const HostileServer*>& servers) {
    std::string job;
    for (int number = 1; number <= static_cast<int>(servers.size()); ++number) {
      MapTo(number, servers[number - 1]->Address());
      model_.ports.Slot(number).availability = Availability::Available;
      model_.ports.Slot(number).settings = PortSettings::From("115200,N,8");
      job += PortName(number) + ",one<0d>\r\n" + PortName(number) + ",two<0d>\r\n";
    }
    model_.typed.send_interval = "200";
    model_.typed.repeat_count = "0";
    Poll(job);  // the first step: the ports open and their first lines go out
  }

  // Ticks until the job has completed: the longest tick.
  milliseconds RunJob() {
    milliseconds longest{0};
    for (int tick = 0; tick < 20 && model_.job.jobs_completed == 0; ++tick) {
      const auto start = steady_clock::now();
      Tick();
      longest =
          std::max(longest, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start));
    }
    return longest;
  }

  // Each port's two lines have one record each.
  void ExpectTwoRecordsEach(int ports) {
    const std::string log = testing::ReadFile("RxDataLog.txt");
    for (int number = 1; number <= ports; ++number) {
      SCOPED_TRACE(number);
      EXPECT_EQ(testing::Occurrences(log, PortName(number) + ",one<0d>,"), 1u);
      EXPECT_EQ(testing::Occurrences(log, PortName(number) + ",two<0d>,"), 1u);
    }
  }
};

// Servers that send nothing but telnet commands, without end: every step ends within the reads'
// shared bound and a margin for the rest of the step, their records are empty answers, and the
// storming server gets one refusal of its option for the whole job.
TEST_F(HostilePeersJobTest, StepsEndOnTimeWhateverTheServersAsk) {
  HostileServer storm(HostileBehaviour::OptionStorm);
  HostileServer nops(HostileBehaviour::NopFlood);
  HostileServer endless(HostileBehaviour::EndlessSubNegotiation);
  PollJobOn({&storm, &nops, &endless});
  const milliseconds longest = RunJob();
  ASSERT_EQ(model_.job.jobs_completed, 1);

  EXPECT_LT(longest, net::kReadBound + milliseconds(500));
  ExpectTwoRecordsEach(3);
  const std::string log = testing::ReadFile("RxDataLog.txt");
  for (const char* record : {"COM1,one<0d>,,1,1", "COM2,one<0d>,,1,1", "COM3,one<0d>,,1,1",
                             "COM1,two<0d>,,2,1", "COM2,two<0d>,,2,1", "COM3,two<0d>,,2,1"}) {
    EXPECT_EQ(testing::Occurrences(log, record), 1u) << record;
  }
  const std::string dont_99{static_cast<char>(net::telnet::kIac),
                            static_cast<char>(net::telnet::kDont), 99};
  EXPECT_EQ(testing::Occurrences(storm.Received(), dont_99), 1u);
}

// Servers that flood data, one from the open on (plain TCP), one once the settings are answered:
// the job runs to its end, and each record's answer is at most the cap.
TEST_F(HostilePeersJobTest, AFloodIsKeptUpToTheCapInEachRecord) {
  HostileServer plain(HostileBehaviour::RawFlood);
  HostileServer in_job(HostileBehaviour::FloodInJob);
  PollJobOn({&plain, &in_job});
  RunJob();
  ASSERT_EQ(model_.job.jobs_completed, 1);

  ExpectTwoRecordsEach(2);
  std::istringstream log(testing::ReadFile("RxDataLog.txt"));
  int records = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(",one<0d>,") == std::string::npos &&
        line.find(",two<0d>,") == std::string::npos) {
      continue;
    }
    ++records;
    EXPECT_LE(testing::ParseRecord(line).line_and_answer.size(), kAnswerKeptBytes + 64);
  }
  EXPECT_EQ(records, 4);
}

}  // namespace
}  // namespace tamarind
