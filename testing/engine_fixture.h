#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/model.h"
#include "testing/fake_clock.h"
#include "testing/other_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"

namespace tamarind::testing {

// One response record taken apart from the end: the counters are the last two parts, the time
// the first, and the sent line and the answer (which may hold commas) what is between.
struct Record {
  std::string time;
  std::string line_and_answer;
  long long step = 0;
  long long pass = 0;
};
Record ParseRecord(const std::string& text);

// The lines of a line list or a port's queue, whole.
std::vector<std::string> LinesOf(const LineList& list);
std::vector<std::string> LinesOf(const PortQueue& queue);

// A fresh working folder, a model on a fake clock with the window's step timer on it, and serial
// devices played by pseudo-terminals. Every port not attached maps to no device, so nothing ever
// opens a real serial port.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Plays port `number` with a pty: maps the port to it and marks the slot available.
  PtyDevice& Attach(int number);
  // Plays port `number` with a pty on another machine: a private ser2net on 127.0.0.1 serves it
  // with port control or as plain TCP; maps the port to the server and marks the slot available.
  PtyDevice& AttachBehindServer(int number, Ser2net::Accepter accepter);
  // Maps port `number` to `path` instead (a missing path makes its opens fail).
  void MapTo(int number, const std::string& path);

  // Writes the job file and runs one poll tick.
  void Poll(const std::string& job_text);
  // Wakes the step timer at its next tick (or lets one period pass while it is off).
  void Tick();
  // Ticks until the job has completed; fails the test if that takes more than `max_ticks`.
  void RunUntilIdle(int max_ticks = 1000);

  // The device answers: `bytes` are written and waiting for the program when this returns (for a
  // port behind a server: arrived at the program's end of the connection).
  void Answer(int number, const std::string& bytes);

  ScratchDir dir_;
  FakeClock clock_;
  Model model_;
  FakeStepTimer step_timer_;
  std::map<int, std::unique_ptr<PtyDevice>> devices_;
  std::map<int, std::unique_ptr<Ser2net>> servers_;

 private:
  void ApplyMap();
  std::map<int, std::string> paths_;
};

}  // namespace tamarind::testing
