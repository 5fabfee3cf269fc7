// Building and draining a line list must stay linear: a job queue of 100 000 lines is drained
// one line per step.
#include <benchmark/benchmark.h>

#include <string>

#include "base/line_list.h"

namespace {

// The same job-style line is appended every time, so only the count changes between runs.
const std::string kLine = "COM1,AT+CSQ<0d>";

// Times building a list of range(0) lines. Complexity(oN) fits the times against N, so growth
// beyond linear shows in the fit.
void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    tamarind::LineList list;
    for (int64_t i = 0; i < state.range(0); ++i) list.Append(kLine);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// Building is paused out, so only draining from the front one line at a time is timed, as a job
// queue is drained.
void BM_RemoveFirst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    tamarind::LineList list;
    for (int64_t i = 0; i < state.range(0); ++i) list.Append(kLine);
    state.ResumeTiming();
    while (list.Count() > 0) {
      benchmark::DoNotOptimize(list.Line(0));
      list.Remove(0);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Append)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_RemoveFirst)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
