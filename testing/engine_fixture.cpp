/*
 * Helpers and a fixture for engine tests. ParseRecord splits a response record from its end.
 * EngineTest builds a model on a FakeClock whose FakeStepTimer runs OnStepTick on each wake. It
 * keeps a map of port numbers to device paths, and that map is parsed into the model's port map
 * again every time a port is attached or remapped. Poll and Tick drive the window's two handlers,
 * and Answer blocks until a device's bytes are waiting on the program's side.
 */
#include "testing/engine_fixture.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/run_control.h"
#include "testing/poll_until.h"

namespace tamarind::testing {

Record ParseRecord(const std::string& text) {
  Record record;
  const std::size_t first = text.find(',');
  const std::size_t last = text.rfind(',');
  const std::size_t before_last = text.rfind(',', last - 1);
  // With fewer than three commas, before_last falls on or before first. For example, "t,3,4" has
  // first == before_last.
  if (first == std::string::npos || before_last == std::string::npos || before_last <= first) {
    ADD_FAILURE() << "not a record: " << text;
    return record;
  }
  // "t,a,b,3,4" gives time "t", line_and_answer "a,b", step 3 and pass 4; std::stoll throws on
  // counters that are not numbers.
  record.time = text.substr(0, first);
  record.line_and_answer = text.substr(first + 1, before_last - first - 1);
  record.step = std::stoll(text.substr(before_last + 1, last - before_last - 1));
  record.pass = std::stoll(text.substr(last + 1));
  return record;
}

std::vector<std::string> LinesOf(const LineList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.push_back(list.WholeLine(i));
  return lines;
}

std::vector<std::string> LinesOf(const PortQueue& queue) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < queue.Count(); ++i) lines.push_back(queue.WholeLine(i));
  return lines;
}

// The timer is built from clock_ and captures this to reach model_; both are declared before
// step_timer_, so they exist when it is constructed.
EngineTest::EngineTest() : step_timer_(clock_, [this] { OnStepTick(model_); }) {
  model_.clock = &clock_;
  model_.timers.step_switch = &step_timer_;
  clock_.now = 1'000'000;
  // Nothing here runs the probe, but a port map on disk keeps any later open off /dev/ttyS*.
  WritePortMap({});
  ApplyMap();
}

EngineTest::~EngineTest() {
  // Each slot keeps what ClosePort returns in place of its handle.
  for (PortSlot& slot : model_.ports.slots) slot.handle = ClosePort(slot.handle);
}

PtyDevice& EngineTest::Attach(int number) {
  // operator[] replaces, and so destroys, any pty already playing this port.
  auto& device = devices_[number];
  device = std::make_unique<PtyDevice>();
  paths_[number] = device->path();
  // The slot is marked available directly instead of waiting for a probe.
  model_.ports.Slot(number).availability = Availability::Available;
  ApplyMap();
  return *device;
}

PtyDevice& EngineTest::AttachBehindServer(int number, Ser2net::Accepter accepter) {
  PtyDevice& device = Attach(number);
  const std::filesystem::path folder = dir_.path() / ("server" + std::to_string(number));
  std::filesystem::create_directory(folder);
  auto& server = servers_[number];
  server = std::make_unique<Ser2net>(std::vector<Ser2net::Connection>{{accepter, device.path()}},
                                     folder);
  // Overrides the pty path that Attach mapped, so the port opens the server's address instead.
  MapTo(number, server->Address(0));
  return device;
}

void EngineTest::MapTo(int number, const std::string& path) {
  paths_[number] = path;
  ApplyMap();
}

void EngineTest::ApplyMap() {
  model_.ports.context.map = PortMap::Parse(PortMapText(paths_));
}

void EngineTest::Poll(const std::string& job_text) {
  WriteFile("TxData.txt", job_text);
  OnPollTick(model_);
  // If the poll handler turned stepping on, this starts the fake timer, as the window would.
  step_timer_.Reflect(model_.timers.step_enabled);
}

void EngineTest::Tick() {
  // While the timer is off, the clock still moves one step period, so time-based waits in the
  // engine go on.
  if (!step_timer_.Tick()) clock_.Advance(kStepPeriodMs);
  step_timer_.Reflect(model_.timers.step_enabled);
}

void EngineTest::RunUntilIdle(int max_ticks) {
  // Stops as soon as the model turns stepping off; the assertion then fails the test only when the
  // limit was reached first.
  for (int tick = 0; tick < max_ticks && model_.timers.step_enabled; ++tick) Tick();
  ASSERT_FALSE(model_.timers.step_enabled)
      << "the job did not complete within " << max_ticks << " ticks";
}

void EngineTest::Answer(int number, const std::string& bytes) {
  PtyDevice& device = *devices_.at(number);
  device.Write(bytes);
  const auto server = servers_.find(number);
  if (server != servers_.end()) {
    // The server takes them off the pty and sends them on, each 0xFF doubled by port control:
    // wait until they are at the program's end of the connection.
    std::size_t on_the_wire = bytes.size();
    // For example, "A\xff" is 3 bytes on the wire under port control.
    if (server->second->Address(0).starts_with("rfc2217")) {
      on_the_wire += static_cast<std::size_t>(std::ranges::count(bytes, '\xff'));
    }
    ASSERT_TRUE(PollUntil([&] { return server->second->UnreadByClient(0) >= on_the_wire; },
                          std::chrono::seconds(2)))
        << "the answer did not arrive through the server";
    return;
  }
  // A pty hands the bytes over a moment later; wait until all of them are waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int waiting = 0;
  // The loop ends when the ioctl fails, when every byte is waiting on the slave side, or when two
  // seconds have passed; the assertion then requires the exact count.
  while (::ioctl(device.slave_fd(), FIONREAD, &waiting) == 0 &&
         static_cast<std::size_t>(waiting) < bytes.size() &&
         std::chrono::steady_clock::now() < deadline) {
    device.WaitUntilReadable(std::chrono::milliseconds(10));
    std::this_thread::yield();
  }
  ASSERT_EQ(static_cast<std::size_t>(waiting), bytes.size()) << "the answer did not arrive";
}

}  // namespace tamarind::testing
