// One due step for thirty ports must stay far below the 100 ms step period, and loading and
// distributing a job must grow linearly with its length.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/model.h"
#include "engine/receive_log.h"
#include "engine/run_control.h"
#include "engine/send_step.h"
#include "testing/fake_clock.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace {

using tamarind::Model;
using tamarind::testing::FakeClock;
using tamarind::testing::PtyDevice;
using tamarind::testing::ScratchDir;

// A model on a fake clock with EdTm 200 and thirty available ports, each played by a pty.
struct ThirtyPorts {
  ThirtyPorts() {
    model.clock = &clock;
    model.typed.send_interval = "200";
    std::map<int, std::string> paths;
    for (int number = 1; number <= tamarind::kPortCount; ++number) {
      devices.push_back(std::make_unique<PtyDevice>());
      paths[number] = devices.back()->path();
      model.ports.Slot(number).availability = tamarind::Availability::Available;
    }
    model.ports.context.map = tamarind::PortMap::Parse(tamarind::PortMapText(paths));
  }
  ~ThirtyPorts() {
    for (tamarind::PortSlot& slot : model.ports.slots)
      slot.handle = tamarind::ClosePort(slot.handle);
  }

  FakeClock clock;
  Model model;
  std::vector<std::unique_ptr<PtyDevice>> devices;
};

// Thirty ports played by ptys, a job running with one line queued for each. Every iteration is
// one due step: each device has answered as many bytes as it was sent, and each port receives,
// records, and sends its next line. Me1 fills up to its bound and then drops its oldest records.
void BM_DueStepThirtyPorts(benchmark::State& state) {
  const ScratchDir dir;
  const auto line_bytes = static_cast<std::size_t>(state.range(0));
  ThirtyPorts ports;
  Model& model = ports.model;
  std::vector<std::unique_ptr<PtyDevice>>& devices = ports.devices;

  std::vector<std::string> lines;
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    const std::string prefix = tamarind::PortName(number) + ",";
    lines.push_back(prefix + std::string(line_bytes - prefix.size(), 'a'));
  }
  const std::string answer(line_bytes, 'k');
  std::string job;
  for (const std::string& line : lines) job += line + "\r\n";
  tamarind::testing::WriteFile("TxData.txt", job);
  tamarind::OnPollTick(model);

  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      devices[i]->Drain();
      devices[i]->Write(answer);
      model.job.queues[i].Append(lines[i]);
    }
    for (auto& device : devices) device->WaitUntilReadable();
    ports.clock.Advance(300);
    state.ResumeTiming();
    tamarind::OnStepTick(model);
  }
  state.SetLabel(std::to_string(line_bytes) + "-byte lines, 30 ports");
}

// Thirty ports whose devices never read, their ptys full before the job starts, each sent 4096-byte
// lines at 38400 baud (8 data bits, even parity): one due step waits for the ports to take its
// lines, each until its own bound (about 2.5 s). Written one after another, that was thirty bounds.
void BM_DueStepThirtyStuckPorts(benchmark::State& state) {
  const ScratchDir dir;
  ThirtyPorts ports;
  std::string job;
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    const std::string prefix = tamarind::PortName(number) + ",";
    job += prefix + std::string(4096, 'a') + "\r\n" + prefix + std::string(4096, 'b') + "\r\n";
  }
  for (const auto& device : ports.devices) {
    const int writer = ::open(device->path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    const std::string chunk(1024, 'f');
    while (::write(writer, chunk.data(), chunk.size()) > 0) {
    }
    ::close(writer);
  }
  tamarind::testing::WriteFile("TxData.txt", job);

  for (auto _ : state) {
    state.PauseTiming();
    tamarind::OnPollTick(ports.model);  // the first lines, stuck as well
    ports.clock.Advance(300);
    state.ResumeTiming();
    tamarind::OnStepTick(ports.model);
  }
}

// The receive log's share of a due step: thirty records in one append (one open, write and close),
// and, for comparison, each with its own.
void BM_AppendLogThirtyRecords(benchmark::State& state) {
  const ScratchDir dir;
  const std::string record = "12:34:56,COM3," + std::string(95, 'a') + ",OK<0d><0a>,1,1";
  std::string step = record;
  for (int port = 1; port < tamarind::kPortCount; ++port) step += "\r\n" + record;
  const bool one_append = state.range(0) == 1;
  for (auto _ : state) {
    if (one_append) {
      benchmark::DoNotOptimize(tamarind::AppendLog(step));
      continue;
    }
    for (int port = 0; port < tamarind::kPortCount; ++port) {
      benchmark::DoNotOptimize(tamarind::AppendLog(record));
    }
  }
  state.SetLabel(one_append ? "one append a step" : "one append a record");
}

void BM_LoadAndDistributeJob(benchmark::State& state) {
  const ScratchDir dir;
  std::string job;
  for (int64_t i = 0; i < state.range(0); ++i) {
    job += "COM" + std::to_string(i % tamarind::kPortCount + 1) + ",AT+CSQ<0d>\r\n";
  }
  tamarind::testing::WriteFile("TxData.txt", job);
  Model model;
  for (auto _ : state) {
    tamarind::LoadJob(model.job);
    tamarind::DistributeJob(model.job);
    benchmark::DoNotOptimize(model.job.Queue(1).Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// The send step of thirty ports of which the first `state.range(0)` are lost, their device gone
// from behind their name: what the one open a line of each lost port adds to a step while its
// device is away (a failed open each), against none lost.
void BM_SendStepWithLostPorts(benchmark::State& state) {
  const ScratchDir dir;
  const auto lost = static_cast<int>(state.range(0));
  ThirtyPorts ports;
  Model& model = ports.model;
  std::map<int, std::string> paths;
  for (int number = 1; number <= tamarind::kPortCount; ++number) {
    paths[number] = number <= lost ? (dir.path() / "unplugged").string()
                                   : ports.devices[static_cast<std::size_t>(number - 1)]->path();
    if (number <= lost) model.ports.Slot(number).loss.lost = true;
  }
  model.ports.context.map = tamarind::PortMap::Parse(tamarind::PortMapText(paths));
  for (auto _ : state) {
    state.PauseTiming();
    for (int number = 1; number <= tamarind::kPortCount; ++number) {
      model.job.Queue(number).Append(tamarind::PortName(number) + ",AT<0d>");
    }
    for (auto& device : ports.devices) device->Drain();
    state.ResumeTiming();
    tamarind::SendAllPorts(model.ports, model.job);
  }
}

BENCHMARK(BM_DueStepThirtyPorts)->Arg(100)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DueStepThirtyStuckPorts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendStepWithLostPorts)->Arg(0)->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLogThirtyRecords)->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndDistributeJob)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
