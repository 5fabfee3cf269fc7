// Ports on other machines on loopback, through a private ser2net over thirty ptys: how long
// opening all thirty takes, together and one by one, and what a step's writes and reads cost
// on thirty network ports next to thirty local ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ports/port_channel.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/ser2net_server.h"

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
      texts.push_back("COM" + std::to_string(number) + ",115200,N,8");
    }
    specifications.assign(texts.begin(), texts.end());
    testing::WritePortMap(map);
    context.map = PortMap::Read();
  }

  std::vector<PortHandle> OpenAll() {
    std::vector<PortHandle> ports;
    for (const OpenOutcome& opened : OpenPorts(context, specifications)) {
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
  std::vector<std::string> texts;
  std::vector<std::string_view> specifications;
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
    for (const std::string_view specification : rig.specifications) {
      ports.push_back(OpenPort(rig.context, specification).handle);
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

BENCHMARK(BM_OpenThirtyPortControlPortsTogether)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenThirtyPortControlPortsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepOnThirtyPorts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace tamarind
