// The whole job cycle of the real programs, measured from the device side: thirty simulated ports
// at a send interval of 200 ms run a job of ten lines per port, pass after pass, job after job,
// for each program in turn, and for two yardsticks of the same cycle in the same run: a plain
// Python stand-in (cycle_stand_in.py, standard library only) and the floor loop in plain C++
// (floor_loop.h, this program run with --floor-loop).
//   bench_cycle [NAME=]PROGRAM... [--jobs N] [--passes N] [--idle-seconds N] [--lines N]
//               [--line-bytes N] [--interval MS] [--arrivals FILE] [--no-yardsticks]
// --lines sets the lines per port (10) and --line-bytes pads every job line to that length
// (a line list reads at most 4096 bytes of it), for large jobs. --interval sets EdTm (200, at
// least 200). --arrivals FILE writes every arrival as "program,job,port,line,milliseconds since
// the job's first" for a closer look.
// Reports for each the lateness of every step against the ideal spacing (a step falls on the
// first 100 ms tick more than the interval after the last one: 300 ms for 200, 400 ms for 300),
// its CPU time per due step, its CPU use while idle and polling, and its resident memory, then
// the CPU per due step of all of them side by side, each program against its targets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/cycle/device_bank.h"
#include "bench/cycle/floor_loop.h"
#include "testing/program_process.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind::bench {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kPorts = kPortCount;
constexpr int kStepPeriodMs = 100;

// What is measured: a program, or a yardstick of the same cycle, and its targets.
struct Contender {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  double cpu_target_ms = 0;  // CPU per due step at most; 0: none
  double python_factor = 0;  // and at least this many times less than the Python stand-in
  double floor_factor = 0;   // and within this many times the floor loop; 0: none
};

struct Options {
  std::vector<Contender> contenders;
  int jobs = 3;
  int passes = 10;
  int idle_seconds = 60;
  int lines_per_port = 10;
  int line_bytes = 0;
  int interval_ms = 200;
  std::string arrivals_file;
  bool yardsticks = true;
};

// A program given as PATH or NAME=PATH: its name in the tables (its file's name unless given),
// and its targets by its file's name.
Contender ProgramContender(const std::string& argument) {
  const std::size_t equals = argument.find('=');
  const std::string path = equals == std::string::npos ? argument : argument.substr(equals + 1);
  const std::string file_name = std::filesystem::path(path).filename().string();
  const std::string name = equals == std::string::npos ? file_name : argument.substr(0, equals);
  Contender contender{name, std::filesystem::absolute(path).string(), {}, 0.4, 4.0, 0};
  if (file_name.find("-run") != std::string::npos) {
    contender.cpu_target_ms = 0.2;
    contender.python_factor = 8.0;
    contender.floor_factor = 1.5;
  }
  return contender;
}

// A step falls on the first tick of the 100 ms step timer more than the interval after the last.
milliseconds IdealSpacing(const Options& options) {
  return milliseconds((options.interval_ms / kStepPeriodMs + 1) * kStepPeriodMs);
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::string(argv[i]).rfind("--", 0) != 0; ++i) {
    options.contenders.push_back(ProgramContender(argv[i]));
  }
  if (options.contenders.empty()) {
    std::fprintf(
        stderr,
        "usage: %s [NAME=]PROGRAM... [--jobs N] [--passes N] [--idle-seconds N] [--lines N] "
        "[--line-bytes N] [--interval MS] [--arrivals FILE] [--no-yardsticks]\n",
        argv[0]);
    std::exit(2);
  }
  for (; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-yardsticks") {
      options.yardsticks = false;
      continue;
    }
    if (i + 1 >= argc) break;
    const int value = std::atoi(argv[i + 1]);
    if (name == "--arrivals") options.arrivals_file = std::filesystem::absolute(argv[i + 1]);
    if (name == "--jobs") options.jobs = value;
    if (name == "--passes") options.passes = value;
    if (name == "--idle-seconds") options.idle_seconds = value;
    if (name == "--lines") options.lines_per_port = value;
    if (name == "--line-bytes") options.line_bytes = value;
    if (name == "--interval") options.interval_ms = value;
    ++i;
  }
  if (options.interval_ms < 200) {
    std::fprintf(stderr, "--interval must be at least 200: below that the program sets 200\n");
    std::exit(2);
  }
  if (options.yardsticks) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    options.contenders.push_back(
        {"Python stand-in", "/usr/bin/python3", {TAMARIND_CYCLE_STAND_IN}, 0, 0, 0});
    options.contenders.push_back({"C++ floor loop", self, {"--floor-loop"}, 0, 0, 0});
  }
  return options;
}

std::string JobText(const Options& options) {
  std::string text;
  for (int line = 1; line <= options.lines_per_port; ++line) {
    for (int port = 1; port <= kPorts; ++port) {
      std::string job_line = "COM" + std::to_string(port) + ",L" + std::to_string(line);
      const std::size_t padded = static_cast<std::size_t>(std::max(options.line_bytes, 0));
      if (job_line.size() + 4 < padded) job_line.resize(padded - 4, 'x');
      text += job_line + "<0d>\r\n";
    }
  }
  return text;
}

bool FileEmpty(const char* name) {
  std::error_code error;
  return std::filesystem::file_size(name, error) == 0 && !error;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

struct Result {
  double cpu_per_step_ms = 0;
  int due_steps = 0;
};

// Runs one contender through the idle time and the jobs against `devices`; prints what it found
// and returns its CPU per due step, or nothing when it did not do the jobs.
std::optional<Result> Measure(const Options& options, const Contender& contender,
                              DeviceBank& devices, std::FILE* arrivals_out) {
  const testing::ScratchDir folder;
  std::map<int, std::string> paths;
  for (int port = 1; port <= kPorts; ++port) paths[port] = devices.Path(port);
  testing::WritePortMap(paths);
  testing::WriteFile("Tamarindinf.txt", testing::SettingsText(std::to_string(options.interval_ms),
                                                              std::to_string(options.passes - 1)));
  devices.ForgetArrivals();

  testing::ProgramProcess program(contender.program, folder.path().string(), contender.arguments);
  devices.Serve(Clock::now() + seconds(20),
                [] { return std::filesystem::exists("RxDataLog.txt"); });
  if (!std::filesystem::exists("RxDataLog.txt")) {
    std::fprintf(stderr, "%s did not start; it said:\n%s\n", contender.name.c_str(),
                 testing::ReadFile("program-output.txt").c_str());
    return std::nullopt;
  }

  // Idle: polling every 3000 ms with no job.
  const auto idle_cpu_before = program.CpuTime();
  const auto idle_started = Clock::now();
  devices.Serve(idle_started + seconds(options.idle_seconds), [] { return false; });
  const double idle_percent =
      100.0 * static_cast<double>((program.CpuTime() - idle_cpu_before).count()) /
      static_cast<double>(std::chrono::nanoseconds(Clock::now() - idle_started).count());

  std::vector<double> lateness_ms;
  double widest_spread_ms = 0;
  std::chrono::nanoseconds job_cpu{0};
  int due_steps = 0;
  const int lines_per_job = options.passes * options.lines_per_port;
  const milliseconds ideal_spacing = IdealSpacing(options);
  for (int job = 1; job <= options.jobs; ++job) {
    devices.ForgetArrivals();
    testing::WriteFile("TxData.txt", JobText(options));
    devices.Serve(Clock::now() + seconds(10), [&] { return !devices.Arrivals(1).empty(); });
    const auto cpu_before = program.CpuTime();
    const auto deadline = Clock::now() + lines_per_job * ideal_spacing + seconds(10);
    devices.Serve(deadline, [] { return FileEmpty("TxData.txt"); });
    job_cpu += program.CpuTime() - cpu_before;
    due_steps += lines_per_job;

    // A step's time is the first arrival of its line at any port; the spread is how long the
    // thirty writes of one step took to arrive.
    std::vector<Clock::time_point> step_times(static_cast<std::size_t>(lines_per_job),
                                              Clock::time_point::max());
    std::vector<Clock::time_point> step_ends(step_times.size(), Clock::time_point::min());
    for (int port = 1; port <= kPorts; ++port) {
      const auto& arrivals = devices.Arrivals(port);
      if (static_cast<int>(arrivals.size()) != lines_per_job) {
        std::fprintf(stderr, "%s, job %d: port %d got %zu lines, not %d\n", contender.name.c_str(),
                     job, port, arrivals.size(), lines_per_job);
        return std::nullopt;
      }
      for (std::size_t i = 0; i < arrivals.size(); ++i) {
        step_times[i] = std::min(step_times[i], arrivals[i]);
        step_ends[i] = std::max(step_ends[i], arrivals[i]);
        if (arrivals_out != nullptr) {
          std::fprintf(arrivals_out, "%s,%d,%d,%zu,%.3f\n", contender.name.c_str(), job, port,
                       i + 1, Milliseconds(arrivals[i] - devices.Arrivals(1).front()).count());
        }
      }
    }
    for (std::size_t i = 0; i < step_times.size(); ++i) {
      widest_spread_ms =
          std::max(widest_spread_ms, Milliseconds(step_ends[i] - step_times[i]).count());
      if (i == 0) continue;
      lateness_ms.push_back(
          Milliseconds(step_times[i] - step_times[i - 1] - ideal_spacing).count());
    }
  }
  const double resident_mb = static_cast<double>(program.ResidentKb()) / 1024.0;
  const double peak_mb = static_cast<double>(program.PeakResidentKb()) / 1024.0;
  const bool stopped_cleanly = program.Stop();

  if (lateness_ms.empty()) {
    std::fprintf(stderr, "a job of one step has no spacing to measure\n");
    return std::nullopt;
  }
  const double p50 = Percentile(lateness_ms, 0.50);
  const double p99 = Percentile(lateness_ms, 0.99);
  const double worst = *std::max_element(lateness_ms.begin(), lateness_ms.end());
  const double earliest = *std::min_element(lateness_ms.begin(), lateness_ms.end());
  // A step a whole tick off the ideal spacing, early or late.
  const auto early = std::count_if(lateness_ms.begin(), lateness_ms.end(),
                                   [](double lateness) { return lateness < -50.0; });
  const auto late = std::count_if(lateness_ms.begin(), lateness_ms.end(),
                                  [](double lateness) { return lateness > 50.0; });
  const double cpu_per_step_ms =
      static_cast<double>(job_cpu.count()) / 1e6 / static_cast<double>(due_steps);

  const long long ideal_ms = ideal_spacing.count();
  std::printf("%s:\n", contender.name.c_str());
  std::printf(
      "  step lateness against %lld ms (%zu step spacings): p50 %.2f ms, p99 %.2f ms, max %.2f "
      "ms, min %.2f ms; target p99 <= 2 ms: %s\n",
      ideal_ms, lateness_ms.size(), p50, p99, worst, earliest, Verdict(p99 <= 2.0));
  std::printf(
      "  steps one 100 ms tick early (spacing about %lld ms): %td of %zu; target none: %s\n",
      ideal_ms - kStepPeriodMs, early, lateness_ms.size(), Verdict(early == 0));
  std::printf("  steps one 100 ms tick or more late (spacing about %lld ms or more): %td of %zu\n",
              ideal_ms + kStepPeriodMs, late, lateness_ms.size());
  std::printf("  the thirty lines of one step arrived within %.2f ms of each other\n",
              widest_spread_ms);
  std::printf("  CPU per due step: %.3f ms over %d due steps\n", cpu_per_step_ms, due_steps);
  std::printf("  idle CPU over %d s of polling: %.4f %%; target <= 0.02 %%: %s\n",
              options.idle_seconds, idle_percent, Verdict(idle_percent <= 0.02));
  std::printf("  resident memory: %.1f MB at the end, %.1f MB at most; target <= 60 MB: %s\n",
              resident_mb, peak_mb, Verdict(peak_mb <= 60.0));
  std::printf("  stopped by its close sequence: %s\n", stopped_cleanly ? "yes" : "NO");
  std::fflush(stdout);
  return Result{cpu_per_step_ms, due_steps};
}

// The CPU per due step of every contender side by side, each program against its targets.
void PrintSideBySide(const Options& options, const std::vector<Contender>& contenders,
                     const std::vector<std::optional<Result>>& results) {
  const auto find = [&](const char* name) -> std::optional<Result> {
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      if (contenders[i].name == name) return results[i];
    }
    return std::nullopt;
  };
  const std::optional<Result> python = find("Python stand-in");
  const std::optional<Result> floor = find("C++ floor loop");
  std::printf(
      "\nCPU per due step, side by side (%d ports, %d-byte lines, EdTm %d, %d due steps each):\n",
      kPorts, options.line_bytes, options.interval_ms,
      options.jobs * options.passes * options.lines_per_port);
  std::printf("| %-16s | %11s | %14s | %12s | %s\n", "program", "CPU ms/step", "Python / this",
              "this / floor", "target");
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    const Contender& contender = contenders[i];
    if (!results[i]) {
      std::printf("| %-16s | %11s | %14s | %12s | did not run the jobs\n", contender.name.c_str(),
                  "-", "-", "-");
      continue;
    }
    const double cpu = results[i]->cpu_per_step_ms;
    const auto factor = [](bool known, double value) {
      char text[32] = "-";
      if (known) std::snprintf(text, sizeof text, "%.1fx", value);
      return std::string(text);
    };
    const std::string from_python =
        factor(python.has_value(), python ? python->cpu_per_step_ms / cpu : 0);
    const std::string over_floor =
        factor(floor.has_value(), floor ? cpu / floor->cpu_per_step_ms : 0);
    std::string target;
    if (contender.cpu_target_ms > 0) {
      char text[160];
      bool met = cpu <= contender.cpu_target_ms;
      std::snprintf(text, sizeof text, "<= %.1f ms", contender.cpu_target_ms);
      target = text;
      if (python) {
        met = met && python->cpu_per_step_ms / cpu >= contender.python_factor;
        std::snprintf(text, sizeof text, ", >= %.0fx less than Python", contender.python_factor);
        target += text;
      }
      if (floor && contender.floor_factor > 0) {
        met = met && cpu / floor->cpu_per_step_ms <= contender.floor_factor;
        std::snprintf(text, sizeof text, ", within %.1fx of the floor", contender.floor_factor);
        target += text;
      }
      target += met ? ": met" : ": MISSED";
    }
    std::printf("| %-16s | %11.3f | %14s | %12s | %s\n", contender.name.c_str(), cpu,
                from_python.c_str(), over_floor.c_str(), target.c_str());
  }
}

int Run(const Options& options) {
  DeviceBank devices(kPorts);
  std::printf(
      "Tamarind whole cycle: %d ports, EdTm %d, %d lines per port, %d passes per job, %d jobs\n",
      kPorts, options.interval_ms, options.lines_per_port, options.passes, options.jobs);
  std::FILE* arrivals_out =
      options.arrivals_file.empty() ? nullptr : std::fopen(options.arrivals_file.c_str(), "w");
  std::vector<std::optional<Result>> results;
  for (const Contender& contender : options.contenders) {
    results.push_back(Measure(options, contender, devices, arrivals_out));
  }
  if (arrivals_out != nullptr) std::fclose(arrivals_out);
  PrintSideBySide(options, options.contenders, results);
  return std::all_of(results.begin(), results.end(), [](const auto& result) { return result; }) ? 0
                                                                                                : 1;
}

}  // namespace
}  // namespace tamarind::bench

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--floor-loop") return tamarind::bench::RunFloorLoop();
  return tamarind::bench::Run(tamarind::bench::ReadOptions(argc, argv));
}
