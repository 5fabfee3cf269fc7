// A damaged settings file: start-up still probes, writes its header and runs jobs, and the save
// at close mends the file to thirty port lines and the two fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/run_control.h"
#include "engine/settings_file.h"
#include "engine/startup_and_close.h"
#include "testing/fake_clock.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "tests/faults/mended_settings.h"

namespace tamarind {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Bytes of every value, NUL and line ends among them, the same in every run.
std::string Garbage(std::size_t size) {
  std::string bytes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

struct DamagedSettingsRow {
  const char* name;
  std::function<std::string()> contents;
};

class DamagedSettingsTest : public ::testing::TestWithParam<DamagedSettingsRow> {
 protected:
  testing::ScratchDir dir_;
  testing::FakeClock clock_;
};

TEST_P(DamagedSettingsTest, StartUpWorksAndTheSaveMendsTheFile) {
  testing::PtyDevice device;
  testing::WritePortMap({{3, device.path()}});
  const std::string damaged = GetParam().contents();
  WriteFile("Tamarindinf.txt", damaged);
  // The file as far as it is read, each line as long as a line is read: a longer port line is
  // kept only that far, so that the saved file is read whole at the next start.
  LineList read;
  read.FillFromFile("Tamarindinf.txt", kSettingsMostBytesRead);
  LineList original;
  original.CopyFrom(read);

  Model model;
  model.clock = &clock_;
  ASSERT_NO_THROW(RunStartupSequence(model));
  EXPECT_EQ(model.ports.Slot(3).availability, Availability::BadSettings)
      << "probed, and its settings line is not understood";
  EXPECT_EQ(ReadFile("RxDataLog.txt"), "\r\n12/11/26\r\n") << "the header was written";

  // A job for port 3 runs to its end without opening it with settings nobody understands.
  model.typed.send_interval = "200";
  model.typed.repeat_count = "0";
  WriteFile("TxData.txt", "COM3,hello");
  OnPollTick(model);
  for (int tick = 0; tick < 10 && model.timers.step_enabled; ++tick) {
    clock_.Advance(kStepPeriodMs);
    OnStepTick(model);
  }
  EXPECT_FALSE(model.timers.step_enabled);
  EXPECT_EQ(device.Drain(), "");

  ASSERT_NO_THROW(RunCloseSequence(model));
  LineList saved;
  saved.FillFromFile("Tamarindinf.txt");
  testing::ExpectMendedPortLines(original, saved);
  if (HasFatalFailure()) return;
  EXPECT_EQ(saved.WholeLine(30), "200");
  EXPECT_EQ(saved.WholeLine(31), "0");

  Model next_start;
  next_start.clock = &clock_;
  RunStartupSequence(next_start);
  EXPECT_EQ(next_start.typed.send_interval, "200");
  EXPECT_EQ(next_start.typed.repeat_count, "0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSettingsTest,
    ::testing::Values(
        DamagedSettingsRow{"binary_garbage", [] { return Garbage(4096); }},
        DamagedSettingsRow{"one_megabyte_line", [] { return std::string(1 << 20, '9'); }},
        DamagedSettingsRow{"three_lines", [] { return std::string("9600,N,8\r\n1000\r\n5\r\n"); }}),
    [](const ::testing::TestParamInfo<DamagedSettingsRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tamarind
