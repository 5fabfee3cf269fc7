// A job line for a port that cannot take it, through the whole program but its window: the probe,
// the job on the presenter's handlers, the verdict file, the JUnit report, standard error and the
// exit status of --exit-after-job. A checked line that is never sent fails its checks as NOT SENT
// in every state that refuses it; a line without checks goes as it always did, unsaid.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/run_control.h"
#include "engine/verdict_file.h"
#include "testing/engine_fixture.h"
#include "testing/report_readers.h"
#include "testing/texts.h"
#include "ui/presenter.h"

namespace tamarind {
namespace {

using testing::CsvRows;
using testing::QuotedCsvRows;
using testing::ReadFile;
using testing::WriteFile;

constexpr int kRefused = 3;  // the port that cannot take its lines; COM1 answers OK

// The job: one checked line for COM1, which passes, and three for COM3, checked or not.
std::string JobText(bool checked) {
  const std::string check = checked ? "#expect OK\r\n" : "";
  return "COM1,AT<0d>\r\n#expect OK\r\nCOM3,AT<0d>\r\n" + check + "COM3,ATI<0d>\r\n" + check +
         "COM3,ATZ<0d>\r\n" + check;
}

class RefusedLinesTest;

// One state of COM3 that refuses its lines: what is set up before the start (the port map's entry
// for it, the settings, other programs) and after the probe, and why standard error says it was
// refused.
struct RefusalRow {
  const char* name;
  std::function<void(RefusedLinesTest&)> before_start;
  std::function<void(RefusedLinesTest&)> after_probe = [](RefusedLinesTest&) {};
  std::function<std::string(RefusedLinesTest&)> why;
  bool needs_an_ordinary_user = false;  // root passes the check that refuses it
};

class RefusedLinesTest : public testing::EngineTest,
                         public ::testing::WithParamInterface<std::tuple<RefusalRow, bool>> {
 public:
  RefusedLinesTest() {
    devices_[1] = std::make_unique<testing::PtyDevice>();
    map_[1] = devices_[1]->path();
    settings_ = testing::SettingsText("200", "0");
  }

  // Another program, named "sleep", that has `path` open and locked.
  void HoldWithAnotherProgram(const std::string& path) {
    holder_.emplace([path] {
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      return testing::NameThisProcess("sleep") && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
  }
  std::string HolderName() const {
    return "held by sleep (pid " + std::to_string(holder_->pid()) + ")";
  }

  std::filesystem::path InScratch(const char* name) const { return dir_.path() / name; }
  std::string DevicePath(int number) const { return devices_.at(number)->path(); }

  // COM3 is a device of its own, reached through a link that can be taken away.
  void MapToAPty() {
    devices_[kRefused] = std::make_unique<testing::PtyDevice>();
    std::filesystem::create_symlink(devices_[kRefused]->path(), Link());
    map_[kRefused] = Link().string();
  }
  std::filesystem::path Link() const { return dir_.path() / "by-id-COM3"; }

  std::map<int, std::string> map_;
  std::string settings_;
  std::optional<testing::HoldingProcess> holder_;
};

std::vector<RefusalRow> Rows() {
  return {
      {"no_device_in_the_map", [](RefusedLinesTest&) {}, [](RefusedLinesTest&) {},
       [](RefusedLinesTest&) { return "no device in the port map"; }},
      {"no_such_device",
       [](RefusedLinesTest& test) { test.map_[kRefused] = test.InScratch("ttyUSB7").string(); },
       [](RefusedLinesTest&) {}, [](RefusedLinesTest&) { return "no such device"; }},
      {"held_by_another_program",
       [](RefusedLinesTest& test) {
         test.MapToAPty();
         test.HoldWithAnotherProgram(test.DevicePath(kRefused));
       },
       [](RefusedLinesTest&) {}, [](RefusedLinesTest& test) { return test.HolderName(); }},
      {"settings_not_understood",
       [](RefusedLinesTest& test) {
         test.MapToAPty();
         LineList settings;
         for (int line = 1; line <= 30; ++line) {
           settings.Append(line == kRefused ? "fast,N,8" : "38400,E,8");
         }
         settings.Append("200");
         settings.Append("0");
         test.settings_ = settings.Text() + "\r\n";
       },
       [](RefusedLinesTest&) {},
       [](RefusedLinesTest&) {
         return "Tamarindinf.txt line 3 \"fast,N,8\": baud rate \"fast\" is not a whole number "
                "above 0";
       }},
      {"not_a_terminal_device",
       [](RefusedLinesTest& test) {
         WriteFile("plain-file", "");
         test.map_[kRefused] = test.InScratch("plain-file").string();
       },
       [](RefusedLinesTest&) {}, [](RefusedLinesTest&) { return "not a terminal device"; }},
      {"the_same_device_as_another_port",
       [](RefusedLinesTest& test) { test.map_[kRefused] = test.DevicePath(1); },
       [](RefusedLinesTest&) {}, [](RefusedLinesTest&) { return "the same device as COM1"; }},
      {"permission_denied",
       [](RefusedLinesTest& test) {
         test.MapToAPty();
         ASSERT_EQ(::chmod(test.DevicePath(kRefused).c_str(), 0), 0);
       },
       [](RefusedLinesTest&) {}, [](RefusedLinesTest&) { return "permission denied"; }, true},
      {"gone_when_the_job_opens_it", [](RefusedLinesTest& test) { test.MapToAPty(); },
       [](RefusedLinesTest& test) { std::filesystem::remove(test.Link()); },
       [](RefusedLinesTest&) { return "no such device"; }},
      {"held_when_the_job_opens_it", [](RefusedLinesTest& test) { test.MapToAPty(); },
       [](RefusedLinesTest& test) { test.HoldWithAnotherProgram(test.DevicePath(kRefused)); },
       [](RefusedLinesTest& test) { return test.HolderName(); }},
  };
}

// The verdicts of COM3's check rows, and the job's summary row.
std::vector<std::string> RefusedPortVerdicts(const CsvRows& rows) {
  std::vector<std::string> verdicts;
  for (const std::vector<std::string>& row : rows) {
    if (row.size() == 11 && row[0] == "check" && row[3] == "COM3") verdicts.push_back(row[7]);
  }
  return verdicts;
}

TEST_P(RefusedLinesTest, ACheckedLineNotSentFailsAndIsSaidOnceAndAnUncheckedOneIsNot) {
  const auto& [row, checked] = GetParam();
  if (row.needs_an_ordinary_user && ::geteuid() == 0) {
    // Root opens a device of mode 000: this row is made by the run as an ordinary user
    // (test_ui.as_nobody).
    return;
  }
  row.before_start(*this);
  if (HasFatalFailure()) return;
  testing::WritePortMap(map_);
  WriteFile("Tamarindinf.txt", settings_);
  std::vector<std::string> said;
  Presenter presenter(
      model_, step_timer_,
      {.exit_after_job = true, .help = false, .junit_path = "junit.xml", .records_path = ""},
      [&said](std::string_view line) { said.emplace_back(line); });
  presenter.Start();
  EXPECT_EQ(model_.ports.Slot(1).availability, Availability::Available);
  row.after_probe(*this);

  WriteFile("TxData.txt", JobText(checked));
  presenter.PollTick();
  ASSERT_TRUE(model_.timers.step_enabled) << "the job started";
  Answer(1, "OK\r\n");
  for (int tick = 0; tick < 100 && model_.timers.step_enabled; ++tick) {
    clock_.Advance(kStepPeriodMs);
    presenter.StepTick();
  }
  ASSERT_FALSE(model_.timers.step_enabled) << "the job completed";

  const std::optional<CsvRows> rows = QuotedCsvRows(ReadFile(kVerdictFileName));
  ASSERT_TRUE(rows && !rows->empty()) << ReadFile(kVerdictFileName);
  std::vector<std::string> not_sent_said;
  for (const std::string& line : said) {
    if (line.find("not sent") != std::string::npos) not_sent_said.push_back(line);
  }
  if (checked) {
    EXPECT_EQ(RefusedPortVerdicts(*rows),
              (std::vector<std::string>{"NOT SENT", "NOT SENT", "NOT SENT"}));
    EXPECT_EQ(rows->back(),
              (std::vector<std::string>{"job", "", "", "", "", "", "", "FAIL", "4", "1", "3"}));
    EXPECT_EQ(testing::XPathValue("junit.xml", "string(/testsuites/@tests)"), "4");
    EXPECT_EQ(testing::XPathValue("junit.xml", "string(/testsuites/@failures)"), "3");
    EXPECT_EQ(presenter.ExitStatus(), kExitCheckFailed);
    EXPECT_EQ(not_sent_said,
              std::vector<std::string>{"COM3: 3 checked lines not sent (" + row.why(*this) + ")"})
        << ::testing::PrintToString(said);
  } else {
    EXPECT_TRUE(RefusedPortVerdicts(*rows).empty());
    EXPECT_EQ(rows->back(),
              (std::vector<std::string>{"job", "", "", "", "", "", "", "PASS", "1", "1", "0"}));
    EXPECT_EQ(testing::XPathValue("junit.xml", "string(/testsuites/@tests)"), "1");
    EXPECT_EQ(testing::XPathValue("junit.xml", "string(/testsuites/@failures)"), "0");
    EXPECT_EQ(presenter.ExitStatus(), kExitChecksPassed);
    EXPECT_TRUE(not_sent_said.empty()) << ::testing::PrintToString(said);
  }
  EXPECT_EQ(ReadFile("TxData.txt"), "") << "the job was handed back";
  EXPECT_EQ(devices_[1]->Drain(), "AT\r");
}

INSTANTIATE_TEST_SUITE_P(PortStates, RefusedLinesTest,
                         ::testing::Combine(::testing::ValuesIn(Rows()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RefusalRow, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_checked" : "_unchecked");
                         });

}  // namespace
}  // namespace tamarind
