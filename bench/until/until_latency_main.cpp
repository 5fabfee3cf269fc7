// How soon the next step's lines leave Tamarind once the last answer of a step is in, for a job
// whose lines all have "#until", on thirty ports played by pseudo-terminals. Seen from the device
// side: each device answers a line as soon as its CR has come; a step's answers are in when the
// last device has written its answer, and the latency is from that write to the first byte of the
// next step's lines at any device. Prints p50, p99 and the largest per program, and its CPU time
// per step, against the goals (runner 2 ms, window 5 ms at p99).
//
//   bench_until build-cycle/tamarind-run build-cycle/tamarind [--steps 300]
//
// A plain program, not a Google Benchmark: it measures another process. Figures mean something
// only in a release build on an otherwise idle machine (scripts/bench-until).
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/program_process.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPorts = 30;

struct Device {
  std::unique_ptr<testing::PtyDevice> pty = std::make_unique<testing::PtyDevice>();
  std::string pending;                     // bytes of the line not yet ended by CR
  std::vector<Clock::time_point> firsts;   // when each line's first byte came
  std::vector<Clock::time_point> answers;  // when each answer was written
};

struct Result {
  std::vector<double> latencies_ms;
  double cpu_per_step_us = 0;
  bool completed = false;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

Result Measure(const std::string& program, int steps) {
  testing::ScratchDir scratch;
  std::vector<Device> devices(kPorts);
  std::map<int, std::string> map;
  for (int number = 1; number <= kPorts; ++number) map[number] = devices[number - 1].pty->path();
  testing::WritePortMap(map);
  testing::WriteFile("Tamarindinf.txt", testing::SettingsText("200", "0"));
  std::string job;
  for (int step = 1; step <= steps; ++step) {
    for (int number = 1; number <= kPorts; ++number) {
      job += "COM" + std::to_string(number) + ",AT<0d>\r\n#until OK<0d><0a>\r\n";
    }
  }
  testing::WriteFile("TxData.txt", job);

  testing::ProgramProcess process(program, scratch.path().string());
  Result result;
  // The program's CPU time from its job's first line to the job's end, read while it runs.
  std::optional<std::chrono::nanoseconds> cpu_at_start;
  std::chrono::nanoseconds cpu_at_end{0};
  const auto all_answered = [&devices, steps] {
    return std::all_of(devices.begin(), devices.end(), [steps](const Device& device) {
      return device.answers.size() >= static_cast<std::size_t>(steps);
    });
  };
  const Clock::time_point give_up =
      Clock::now() + std::chrono::seconds(30) + steps * milliseconds(400);
  std::vector<pollfd> set(kPorts);
  while (Clock::now() < give_up) {
    for (int i = 0; i < kPorts; ++i) set[i] = {devices[i].pty->master_fd(), POLLIN, 0};
    if (::poll(set.data(), set.size(), 50) <= 0) {
      if (!process.Running()) break;
      // The last answers are in and the job file emptied: the job is over.
      if (all_answered() && testing::ReadFile("TxData.txt").empty()) {
        cpu_at_end = process.CpuTime();
        result.completed = true;
        break;
      }
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (!cpu_at_start) cpu_at_start = process.CpuTime();
    for (int i = 0; i < kPorts; ++i) {
      if ((set[i].revents & POLLIN) == 0) continue;
      Device& device = devices[i];
      const std::string bytes = device.pty->Drain();
      if (bytes.empty()) continue;
      if (device.pending.empty()) device.firsts.push_back(now);
      device.pending += bytes;
      if (device.pending.find('\r') == std::string::npos) continue;
      device.pending.clear();
      device.pty->Write("OK\r\n");
      device.answers.push_back(Clock::now());
    }
  }
  process.Stop();
  if (cpu_at_start) {
    result.cpu_per_step_us = static_cast<double>((cpu_at_end - *cpu_at_start).count()) / 1000.0 /
                             static_cast<double>(steps);
  }
  // Step k's answers are in at the latest of the devices' k-th answers; step k + 1's lines leave
  // with the earliest of their (k + 1)-th first bytes.
  for (int k = 0; k + 1 < steps; ++k) {
    Clock::time_point in{};
    Clock::time_point out = Clock::time_point::max();
    bool whole = true;
    for (const Device& device : devices) {
      if (device.answers.size() <= static_cast<std::size_t>(k + 1) ||
          device.firsts.size() <= static_cast<std::size_t>(k + 1)) {
        whole = false;
        break;
      }
      in = std::max(in, device.answers[k]);
      out = std::min(out, device.firsts[k + 1]);
    }
    if (!whole) break;
    result.latencies_ms.push_back(std::chrono::duration<double, std::milli>(out - in).count());
  }
  return result;
}

}  // namespace
}  // namespace tamarind::bench

int main(int argc, char** argv) {
  using namespace tamarind::bench;
  std::vector<std::string> programs;
  int steps = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--steps" && i + 1 < argc) {
      steps = std::max(2, std::atoi(argv[++i]));
    } else {
      programs.push_back(std::filesystem::absolute(argument).string());
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: bench_until PROGRAM... [--steps N]\n");
    return 2;
  }
  std::printf("%d steps of 30 lines with #until on 30 ptys; answers at once\n", steps);
  std::printf("%-14s %9s %9s %9s %14s %s\n", "program", "p50 ms", "p99 ms", "max ms", "CPU/step us",
              "goal p99");
  bool all_met = true;
  for (const std::string& program : programs) {
    const Result result = Measure(program, steps);
    const std::string name = std::filesystem::path(program).filename().string();
    const double goal = name == "tamarind-run" || name == "tamarind-run.exe" ? 2.0 : 5.0;
    const double p99 = Percentile(result.latencies_ms, 0.99);
    const bool met = result.completed && !result.latencies_ms.empty() && p99 <= goal;
    all_met = all_met && met;
    std::printf("%-14s %9.3f %9.3f %9.3f %14.1f <= %.0f ms %s%s\n", name.c_str(),
                Percentile(result.latencies_ms, 0.5), p99,
                result.latencies_ms.empty()
                    ? 0.0
                    : *std::max_element(result.latencies_ms.begin(), result.latencies_ms.end()),
                result.cpu_per_step_us, goal, met ? "met" : "NOT MET",
                result.completed ? "" : " (the job did not complete)");
  }
  return all_met ? 0 : 1;
}
