// Large and hostile job files: the program takes them in with memory in proportion to the file,
// queues them as the line rules say, and runs them to the end one step at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/job.h"
#include "engine/run_control.h"
#include "engine/settings_file.h"
#include "ports/port_map.h"
#include "testing/engine_fixture.h"
#include "tests/faults/heap_meter.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::WriteFile;

std::string Lines(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int index = 0; index < count; ++index) text += line(index) + "\r\n";
  return text;
}

std::string Padded(std::string line, std::size_t size) {
  line.resize(size, 'x');
  return line;
}

struct HostileJobRow {
  const char* name;
  std::function<std::string()> job;
  std::size_t queued_on_port_1;
  std::size_t longest_queued_line;
  std::size_t due_steps;  // of the one pass
};

const std::string kMegabyteLine = Padded("COM1,", 1 << 20);

const HostileJobRow kRows[] = {
    {"hundred_megabytes_of_10000_byte_lines",
     [] {
       return Lines(10'000,
                    [](int i) { return Padded("COM" + std::to_string(i % 30 + 1) + ",", 10'000); });
     },
     334, LineList::kMaxLineRead, 334},
    {"no_line_end_at_all", [] { return kMegabyteLine; }, 1, LineList::kMaxLineRead, 1},
    {"nul_bytes_end_the_job",
     [] { return std::string("COM1,a\r\nCOM1,b\0COM1,c\r\nCOM1,d\r\n", 31); }, 2, 6, 2},
    {"one_megabyte_line_among_short_ones",
     [] { return "COM1,x\r\n" + kMegabyteLine + "\r\nCOM1,y\r\n"; }, 3, LineList::kMaxLineRead, 3},
    {"hundred_thousand_lines_for_one_port",
     [] { return Lines(100'000, [](int) { return std::string("COM1,AT<0d>"); }); }, 100'000, 11,
     100'000},
};

class HostileJobTest : public EngineTest, public ::testing::WithParamInterface<HostileJobRow> {};

TEST_P(HostileJobTest, IsQueuedAndRunWithMemoryInProportionToTheFile) {
  const HostileJobRow& row = GetParam();
  const std::string job = row.job();
  WriteFile("TxData.txt", job);
  model_.typed.send_interval = "200";

  const std::size_t before = testing::HeapBytesHeld();
  testing::ResetHeapPeak();
  LoadJob(model_.job);
  DistributeJob(model_.job);
  const PortQueue& port_1 = model_.job.Queue(1);
  EXPECT_EQ(port_1.Count(), row.queued_on_port_1);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < port_1.Count(); ++i) {
    longest = std::max(longest, port_1.WholeLine(i).size());
  }
  EXPECT_EQ(longest, row.longest_queued_line);

  // The whole job, through the timers: its ports are unavailable, so every line is used up
  // unsent, one per due step, and the slowest tick shows whether a step ever stalls.
  OnPollTick(model_);
  std::size_t due_steps = 0;
  auto slowest = std::chrono::steady_clock::duration::zero();
  while (model_.timers.step_enabled && due_steps <= row.due_steps) {
    const std::int32_t steps = model_.job.step_count;
    const auto started = std::chrono::steady_clock::now();
    Tick();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
    if (model_.job.step_count != steps || !model_.timers.step_enabled) ++due_steps;
  }
  EXPECT_EQ(due_steps, row.due_steps);
  EXPECT_FALSE(model_.timers.step_enabled);
  EXPECT_LT(slowest, std::chrono::seconds(2)) << "a step held the window up";

  const std::size_t most_held = testing::HeapBytesPeak() - before;
  RecordProperty("heap_peak_bytes", std::to_string(most_held));
  RecordProperty("file_bytes", std::to_string(job.size()));
  // The file read whole, its lines, the working copy and the queues: a few times the file, plus
  // the bookkeeping of each line in the three lists that hold it, which short lines make show.
  const std::size_t lines = model_.job.as_loaded.Count();
  EXPECT_LT(most_held, 4 * job.size() + 128 * lines + 64 * 1024)
      << job.size() << " bytes in " << lines << " lines";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileJobTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HostileJobRow>& info) {
                           return info.param.name;
                         });

// A job whose every line names all thirty ports: the thirty queues share the job's lines, so the
// job in memory costs about what its file and its two line lists do, not thirty copies of it.
TEST_F(EngineTest, ThirtyMarkersALineCostTheJobsLinesOnceNotThirtyTimes) {
  std::string markers;
  for (int number = 1; number <= kPortCount; ++number) markers += PortName(number) + ",";
  const std::string job = Lines(20'000, [&markers](int i) { return markers + std::to_string(i); });
  WriteFile("TxData.txt", job);
  const std::size_t before = testing::HeapBytesHeld();
  testing::ResetHeapPeak();
  LoadJob(model_.job);
  DistributeJob(model_.job);
  for (int number = 1; number <= kPortCount; ++number) {
    ASSERT_EQ(model_.job.Queue(number).Count(), 20'000u) << "port " << number;
  }
  EXPECT_EQ(model_.job.Queue(30).WholeLine(7), markers + "7");
  const std::size_t held = testing::HeapBytesHeld() - before;
  RecordProperty("heap_held_bytes", std::to_string(held));
  RecordProperty("file_bytes", std::to_string(job.size()));
  // The job as loaded and the pass's copy (each line with its string's own bookkeeping), and a
  // reference per line and port: thirty copies would be thirty times the file.
  EXPECT_LT(held, 3 * job.size() + 20'000 * (2 * 32 + kPortCount * 8) + 64 * 1024)
      << job.size() << " bytes of job";
}

// A settings file and a port map of a gigabyte (sparse: nothing is written) cost what small ones
// do: the settings are read from their first 32 lines at start-up and at the close, which writes
// them back, and the map up to its limit, saying that the rest was not read.
TEST_F(EngineTest, AHugeSettingsFileAndPortMapCostWhatSmallOnesDo) {
  std::string settings;
  for (int number = 1; number <= kPortCount; ++number) settings += "9600,N,8\r\n";
  settings += "700\r\n3\r\n";
  WriteFile("Tamarindinf.txt", settings);
  std::filesystem::resize_file("Tamarindinf.txt", std::uintmax_t{1} << 30);
  WriteFile("Tamarindports.txt", "COM3=/dev/null\n");
  std::filesystem::resize_file("Tamarindports.txt", std::uintmax_t{1} << 30);

  const std::size_t before = testing::HeapBytesHeld();
  testing::ResetHeapPeak();
  LoadSettings(model_.ports, model_.typed);
  const PortMap map = PortMap::Read();
  SaveSettings(model_.typed);
  const std::size_t peak = testing::HeapBytesPeak() - before;
  RecordProperty("heap_peak_bytes", std::to_string(peak));
  EXPECT_LT(peak, std::size_t{2} << 20) << "a file of a gigabyte was read beyond its use";

  EXPECT_EQ(model_.ports.Slot(30).settings.text(), "9600,N,8");
  EXPECT_EQ(model_.typed.send_interval, "700");
  EXPECT_EQ(model_.typed.repeat_count, "3");
  EXPECT_EQ(map.DevicePath("COM3"), "/dev/null");
  ASSERT_FALSE(map.Problems().empty());
  EXPECT_NE(map.Problems().back().reason.find("only its lines within the first 256 KiB"),
            std::string::npos);
  // The close wrote the 32 lines back, and nothing of the rest.
  EXPECT_EQ(testing::ReadFile("Tamarindinf.txt"), settings);
}

}  // namespace
}  // namespace tamarind
