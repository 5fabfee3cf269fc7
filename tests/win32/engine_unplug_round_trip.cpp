// The Windows side of the engine's unplug round trip, run by play_unplugged_device.py, which plays
// the device behind COM3 of the Wine prefix. The send and receive steps run a job of six lines on
// COM3; after the second step the device is unplugged, and after the fourth it is plugged back
// as a new pseudo-terminal behind the same name. The engine must find it gone, open it again at
// its next line, and give the lines between the verdict NOT SENT. Failures are told on the
// standard error; the exit code is 0 only when all went well.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/receive_step.h"
#include "engine/send_step.h"

namespace tamarind {
namespace {

constexpr int kLines = 6;
constexpr int kPort = 3;

int failures = 0;

void Fail(const std::string& what) {
  std::cerr << "engine_unplug_round_trip: " << what << std::endl;
  ++failures;
}

// Tells the player `line` and waits for its reply, which must be `expected`.
void Ask(const std::string& line, const std::string& expected) {
  std::cout << line << std::endl;
  std::string reply;
  if (!std::getline(std::cin, reply) || reply != expected) {
    Fail("no '" + expected + "' after '" + line + "' but '" + reply + "'");
  }
}

std::string EventText(const PortEvent& event) {
  return std::string(event.kind == PortEvent::Kind::Lost ? "lost" : "back") + " at step " +
         std::to_string(event.step) + ", pass " + std::to_string(event.pass);
}

int Run() {
  Model model;
  PortSlot& slot = model.ports.Slot(kPort);
  slot.availability = Availability::Available;  // as the probe would find it
  slot.settings = PortSettings::From("38400,N,8");
  LineList job;
  for (int line = 1; line <= kLines; ++line) {
    job.Append("COM3,L" + std::to_string(line) + "<0d>");
    job.Append("#expect OK");
  }
  model.checks.Start(job);
  for (int line = 1; line <= kLines; ++line) {
    model.job.Queue(kPort).Append("COM3,L" + std::to_string(line) + "<0d>");
  }

  for (int step = 1; step <= kLines; ++step) {
    SendAllPorts(model.ports, model.job);
    if (model.job.CurrentSent(kPort)) {
      Ask("sent " + std::to_string(step), "answered");
      Sleep(200);  // Wine hands the answer over from the pseudo-terminal a moment later
    }
    ReceiveAllPorts(model.ports, model.job, *model.clock, model.records, model.log, model.checks,
                    model.reports);
    model.job.step_count += 1;
    if (step == 2) Ask("vanish", "gone");
    if (step == 4) Ask("plug", "back");
  }
  for (PortSlot& each : model.ports.slots) each.handle = ClosePort(each.handle);
  std::cout << "done" << std::endl;

  std::vector<std::string> events;
  for (const PortEvent& event : model.ports.events.latest) {
    events.push_back(EventText(event));
    if (event.kind == PortEvent::Kind::Lost) {
      std::cerr << "engine_unplug_round_trip: COM3 lost: " << event.reason << std::endl;
    }
  }
  const std::vector<std::string> expected_events = {"lost at step 3, pass 1",
                                                    "back at step 5, pass 1"};
  if (events != expected_events) {
    std::string said;
    for (const std::string& event : events) said += event + "; ";
    Fail("events: " + said);
  }
  if (slot.loss.steps_missed != 2) {
    Fail("steps missed: " + std::to_string(slot.loss.steps_missed));
  }
  const std::string verdicts = model.checks.VerdictFileText();
  for (int step = 1; step <= kLines; ++step) {
    const bool gone = step == 3 || step == 4;
    const std::string row = "\"check\",\"1\",\"" + std::to_string(step) + "\",\"COM3\"";
    const std::size_t at = verdicts.find(row);
    const std::size_t end = verdicts.find("\r\n", at);
    const std::string verdict = gone ? "\"NOT SENT\"" : "\"PASS\"";
    if (at == std::string::npos ||
        verdicts.substr(at, end - at).find(verdict) == std::string::npos) {
      Fail("step " + std::to_string(step) + " is not " + verdict + ":\n" + verdicts);
    }
  }
  if (model.checks.Port(kPort).checked != kLines || model.checks.Port(kPort).passed != kLines - 2) {
    Fail("the port's checks: " + verdicts);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tamarind

int main() {
  return tamarind::Run();
}
