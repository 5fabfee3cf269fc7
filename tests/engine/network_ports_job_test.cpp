// A job on ports on other machines: devices played by ptys behind a private ser2net on
// 127.0.0.1, driven by the engine on its fake clock like local ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/send_step.h"
#include "testing/engine_fixture.h"
#include "testing/silent_host.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::LinesOf;
using testing::PtyDevice;
using testing::ReadFile;
using testing::Ser2net;
using testing::SilentHost;

using NetworkPortsJobTest = EngineTest;

TEST_F(NetworkPortsJobTest, BytesArriveExactlyBothWaysThroughPortControlAndPlainTcp) {
  PtyDevice& control = AttachBehindServer(1, Ser2net::Accepter::PortControl);
  PtyDevice& plain = AttachBehindServer(4, Ser2net::Accepter::RawTcp);
  PtyDevice& local = Attach(2);  // read in the same step as the ports behind the servers
  model_.ports.Slot(1).settings = PortSettings::From("115200,N,8");
  model_.typed.send_interval = "200";
  model_.typed.repeat_count = "0";
  clock_.time_text = "10:00:01";

  // Telnet's command byte, its doubled form, NUL, CR LF and the flow-control bytes, both ways.
  Poll(
      "COM1,AT<ff><00><0d>\r\nCOM2,L<0d>\r\nCOM4,<ff><ff><11><13><0d><0a>\r\nCOM1,x<fe><ff><fb>"
      "\r\n");
  EXPECT_EQ(control.Read(5), std::string("AT\xff\0\r", 5));
  EXPECT_EQ(local.Read(2), "L\r");
  EXPECT_EQ(plain.Read(6), "\xff\xff\x11\x13\r\n");
  Answer(1, std::string("OK\xff\0\r\n", 6));
  Answer(2, "l\xff");
  Answer(4, "\xff\xfd\x01");
  for (int tick = 0; tick < 10 && model_.records.lines.Count() < 2; ++tick) Tick();
  EXPECT_EQ(control.Read(4), "x\xfe\xff\xfb");
  Answer(1, "\xff\xff");
  RunUntilIdle();

  EXPECT_EQ(ReadFile("RxDataLog.txt"),
            "10:00:01,COM1,AT<ff><00><0d>,OK<ff><00><0d><0a>,1,1\r\n"
            "10:00:01,COM2,L<0d>,l<ff>,1,1\r\n"
            "10:00:01,COM4,<ff><ff><11><13><0d><0a>,<ff><fd><01>,1,1\r\n"
            "10:00:01,COM1,x<fe><ff><fb>,<ff><ff>,2,1\r\n"
            "\r\n");
  EXPECT_EQ(plain.Drain(), "") << "nothing more was sent";
  EXPECT_TRUE(model_.ports.Slot(1).handle.IsNoPort());
  EXPECT_TRUE(model_.ports.Slot(4).handle.IsNoPort());
  EXPECT_TRUE(model_.ports.Slot(2).handle.IsNoPort());
}

// Hosts that went silent after the probe found them: a job's first step connects to all of them
// at once, so it waits one connection bound, not one per port, and then sends nothing to them.
TEST_F(NetworkPortsJobTest, TheFirstStepConnectsToEveryPortAtOnce) {
  const SilentHost silent;
  std::string job;
  for (int number = 1; number <= kPortCount; ++number) {
    MapTo(number, silent.Address());
    model_.ports.Slot(number).availability = Availability::Available;
    job += PortName(number) + ",ATZ<0d>\r\n";
  }

  const int most_waiting = silent.MostWaitingWhile([&] { Poll(job); });

  EXPECT_EQ(most_waiting, kPortCount);
  for (const PortSlot& slot : model_.ports.slots) EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
  EXPECT_EQ(model_.job.last_sent_line, kIdleLastSentLine) << "no line was sent";
}

// Ports lost to hosts that are now silent are tried again at their next line all at once, too:
// that step waits one connection bound, the lines are not sent and each port stays lost.
TEST_F(NetworkPortsJobTest, LostPortsAreTriedAgainAtTheirNextLineAllAtOnce) {
  const SilentHost silent;
  for (int number = 1; number <= kPortCount; ++number) {
    MapTo(number, silent.Address());
    PortSlot& slot = model_.ports.Slot(number);
    slot.availability = Availability::Available;
    slot.loss.lost = true;  // as a dropped connection leaves it: no port, lost
    model_.job.Queue(number).Append(PortName(number) + ",ATZ<0d>");
  }

  const int most_waiting = silent.MostWaitingWhile([&] { SendAllPorts(model_.ports, model_.job); });

  EXPECT_EQ(most_waiting, kPortCount);
  for (const PortSlot& slot : model_.ports.slots) {
    EXPECT_TRUE(slot.handle.IsNoPort()) << slot.name;
    EXPECT_TRUE(slot.loss.lost) << slot.name;
    EXPECT_EQ(slot.loss.steps_missed, 1) << slot.name;
    EXPECT_FALSE(model_.job.CurrentSent(slot.number)) << slot.name;
  }
  EXPECT_EQ(model_.ports.events.raised, 0u) << "none came back";
}

}  // namespace
}  // namespace tamarind
