// How long the port layer takes to find a device gone, and what asking costs a quiet port that
// is still there: real pseudo-terminals, the device's side closed as an unplugged adapter's is.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "ports/port_channel.h"
#include "testing/pty_device.h"

namespace {

using tamarind::PortContext;
using tamarind::PortHandle;
using tamarind::testing::PtyDevice;

PortContext ContextFor(const std::string& path) {
  PortContext context;
  context.map = tamarind::PortMap::Parse(tamarind::PortMapText({{3, path}}));
  return context;
}

// A read of a quiet port: one poll that finds nothing waiting and no hang-up.
void BM_ReadQuietPort(benchmark::State& state) {
  PtyDevice device;
  PortContext context = ContextFor(device.path());
  const PortHandle port = tamarind::OpenPort(context, "COM3,38400,N,8").handle;
  std::string buffer;
  for (auto _ : state) {
    const tamarind::PortRead read = tamarind::ReadPort(port, buffer);
    if (read.loss) state.SkipWithError("a quiet port was taken for gone");
    benchmark::DoNotOptimize(read.count);
  }
  tamarind::ClosePort(port);
}
BENCHMARK(BM_ReadQuietPort);

// From the first read or write after the device went to the loss in hand (state.range(0): 0 a
// read, 1 a write of a line).
void BM_FindLoss(benchmark::State& state) {
  const bool by_write = state.range(0) == 1;
  std::string buffer;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<PtyDevice> device(std::in_place);
    PortContext context = ContextFor(device->path());
    const PortHandle port = tamarind::OpenPort(context, "COM3,38400,N,8").handle;
    device->Vanish();
    state.ResumeTiming();
    const bool found = by_write ? tamarind::WritePort(port, "ATI\r").has_value()
                                : tamarind::ReadPort(port, buffer).loss.has_value();
    state.PauseTiming();
    if (!found) state.SkipWithError("the loss was not found");
    tamarind::ReleaseLostPort(port);
    device.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FindLoss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
