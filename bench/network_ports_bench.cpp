// Ports on other machines on loopback, through a private ser2net over thirty ptys: how long
// opening all thirty takes, together and one by one, and the probe of all thirty (and of thirty
// hosts that do not answer); what a step's writes and reads cost on thirty network ports next to
// thirty local ones, at the port layer and as the engine's whole due step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/availability_probe.h"
#include "engine/model.h"
#include "engine/run_control.h"
#include "ports/port_channel.h"
#include "testing/fake_clock.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"
#include "testing/silent_host.h"

namespace tamarind {
namespace {

using testing::Ser2net;

constexpr int kPorts = 30;

// Thirty ptys, served by one ser2net with port control (or mapped directly), and the map to them.
struct Rig {
  explicit Rig(bool network) {
    std::vector<Ser2net::Connection> connections;
    for (auto& device : devices) {
      connections.push_back({Ser2net::Accepter::PortControl, device.path()});
    }
    std::map<int, std::string> map;
    if (network) server = std::make_unique<Ser2net>(connections, scratch.path());
    for (int number = 1; number <= kPorts; ++number) {
      map[number] = network ? server->Address(static_cast<std::size_t>(number - 1))
                            : devices[number - 1].path();
      names.push_back("COM" + std::to_string(number));
    }
    for (const std::string& name : names) to_open.push_back({name, settings});
    testing::WritePortMap(map);
    context.map = PortMap::Read();
  }

  std::vector<PortHandle> OpenAll() {
    std::vector<PortHandle> ports;
    for (const OpenOutcome& opened : OpenPorts(context, to_open)) {
      ports.push_back(opened.handle);
    }
    return ports;
  }
  static void CloseAll(std::vector<PortHandle>& ports) {
    for (PortHandle& port : ports) port = ClosePort(port);
  }
  // The server lets a device go a moment after its connection closed.
  void LetTheServerRelease() const {
    if (server) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  testing::ScratchDir scratch;
  testing::PtyDevice devices[kPorts];
  std::unique_ptr<Ser2net> server;
  std::vector<std::string> names;
  PortSettings settings = PortSettings::From("115200,N,8");
  std::vector<PortToOpen> to_open;
  PortContext context;
};

void BM_OpenThirtyPortControlPortsTogether(benchmark::State& state) {
  Rig rig(true);
  for (auto _ : state) {
    std::vector<PortHandle> ports = rig.OpenAll();
    state.PauseTiming();
    int opened = 0;
    for (const PortHandle port : ports) opened += port.IsNoPort() ? 0 : 1;
    if (opened != kPorts) state.SkipWithError("a port did not open");
    Rig::CloseAll(ports);
    rig.LetTheServerRelease();
    state.ResumeTiming();
  }
}

void BM_OpenThirtyPortControlPortsOneByOne(benchmark::State& state) {
  Rig rig(true);
  for (auto _ : state) {
    std::vector<PortHandle> ports;
    for (const PortToOpen& port : rig.to_open) {
      ports.push_back(OpenPorts(rig.context, {&port, 1}).front().handle);
    }
    state.PauseTiming();
    Rig::CloseAll(ports);
    rig.LetTheServerRelease();
    state.ResumeTiming();
  }
}

// One step's work on the ports: a short line written to each, then each read (the devices answer
// nothing). Argument 1: network ports, 0: local ptys.
void BM_StepOnThirtyPorts(benchmark::State& state) {
  Rig rig(state.range(0) == 1);
  std::vector<PortHandle> ports = rig.OpenAll();
  const std::string line = "AT+CSQ\r";
  std::vector<PortWrite> writes;
  for (const PortHandle port : ports) writes.push_back({port, line});
  std::string buffer;
  for (auto _ : state) {
    WritePorts(writes);
    for (const PortHandle port : ports) ReadPort(port, buffer);
    state.PauseTiming();
    for (auto& device : rig.devices) device.Drain();
    state.ResumeTiming();
  }
  Rig::CloseAll(ports);
}

// The start-up probe of thirty port-control ports: each connected, its settings answered, and
// closed again.
void BM_ProbeThirtyPortControlPorts(benchmark::State& state) {
  Rig rig(true);
  for (auto _ : state) {
    PortSlots ports;
    ports.context.map = rig.context.map;
    ProbeAllPorts(ports);
    state.PauseTiming();
    for (const PortSlot& slot : ports.slots) {
      if (!slot.IsAvailable()) state.SkipWithError("a port was not available");
    }
    rig.LetTheServerRelease();
    state.ResumeTiming();
  }
}

// The probe of thirty ports whose host does not answer: one connection bound, not thirty.
void BM_ProbeThirtyHostsThatDoNotAnswer(benchmark::State& state) {
  const testing::ScratchDir scratch;
  const testing::SilentHost silent;
  std::map<int, std::string> map;
  for (int number = 1; number <= kPorts; ++number) map[number] = silent.Address();
  testing::WritePortMap(map);
  for (auto _ : state) {
    PortSlots ports;
    ports.context.map = PortMap::Read();
    ProbeAllPorts(ports);
    if (ports.slots.back().availability != Availability::Unreachable) {
      state.SkipWithError("a silent host was reached");
    }
  }
}

// The engine's whole due step (OnStepTick on a fake clock, EdTm 200) on thirty ports of the rig,
// each sent a 100-byte line and answering 100 bytes before the step: the answers read and
// recorded, the log appended, the next lines written. Argument 1: the thirty ports behind
// ser2net with port control, 0: the same ptys as local ports. The CPU is this process's own (the
// server's is not counted: it runs on the other machine).
void BM_DueStepOnThirtyPorts(benchmark::State& state) {
  const bool network = state.range(0) == 1;
  Rig rig(network);
  testing::FakeClock clock;
  Model model;
  model.clock = &clock;
  model.typed.send_interval = "200";
  model.ports.context.map = rig.context.map;
  for (PortSlot& slot : model.ports.slots) slot.availability = Availability::Available;
  constexpr std::size_t kLineBytes = 100;
  std::vector<std::string> lines;
  std::string job;
  for (int number = 1; number <= kPorts; ++number) {
    const std::string prefix = PortName(number) + ",";
    lines.push_back(prefix + std::string(kLineBytes - prefix.size(), 'a'));
    job += lines.back() + "\r\n";
  }
  const std::string answer(kLineBytes, 'k');
  testing::WriteFile("TxData.txt", job);
  OnPollTick(model);  // opens the ports and sends the first lines

  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < kPorts; ++i) {
      rig.devices[i].Drain();
      rig.devices[i].Write(answer);
      model.job.queues[i].Append(lines[i]);
    }
    for (std::size_t i = 0; i < kPorts; ++i) {
      if (!network) {
        rig.devices[i].WaitUntilReadable();
        continue;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (rig.server->UnreadByClient(i) < answer.size() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    clock.Advance(300);
    state.ResumeTiming();
    OnStepTick(model);
  }
  for (PortSlot& slot : model.ports.slots) slot.handle = ClosePort(slot.handle);
  rig.LetTheServerRelease();
  for (auto& device : rig.devices) device.Drain();  // the server ends at once with nothing held
  state.SetLabel(network ? "30 ports behind ser2net (port control)" : "30 local ptys");
}

BENCHMARK(BM_OpenThirtyPortControlPortsTogether)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenThirtyPortControlPortsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepOnThirtyPorts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ProbeThirtyPortControlPorts)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProbeThirtyHostsThatDoNotAnswer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// A fixed count: the waits for the answers between steps (each port's unread bytes looked up in
// the system's table of connections) take far longer than the steps themselves.
BENCHMARK(BM_DueStepOnThirtyPorts)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace tamarind
