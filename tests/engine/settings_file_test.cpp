#include "engine/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include "engine/model.h"

#include <filesystem>
#include <string>

#include "base/file_error.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// `count` port lines "port<k>", each followed by `end`.
std::string PortLines(int count, const std::string& end = "\r\n") {
  std::string text;
  for (int k = 1; k <= count; ++k) text += "port" + std::to_string(k) + end;
  return text;
}

// Builds `count` CRLF lines of "38400,E,8", the value a slot keeps when there is no file. The
// SaveSettings table expects these lines wherever a short or missing file is padded.
std::string Defaults(int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += "38400,E,8\r\n";
  return text;
}

// Holds a file open for writing, as another program saving it would.
class HeldForWriting {
 public:
  // O_APPEND means opening the file neither truncates it nor moves its bytes. The descriptor is
  // only held and never written. If the open fails, fd_ is -1 and close(-1) merely fails with
  // EBADF.
  explicit HeldForWriting(const char* name) : fd_(::open(name, O_WRONLY | O_APPEND)) {}
  ~HeldForWriting() { ::close(fd_); }
  // Copying is deleted so that the descriptor is closed once, by its single owner's destructor.
  HeldForWriting(const HeldForWriting&) = delete;
  HeldForWriting& operator=(const HeldForWriting&) = delete;

 private:
  int fd_;
};

TEST(LoadSettings, NoFileKeepsTheDefaults) {
  ScratchDir scratch;
  Model model;
  // With no file there, LoadSettings returns normally and leaves every slot and field at the
  // Model's defaults.
  LoadSettings(model.ports, model.typed);
  for (const PortSlot& slot : model.ports.slots) {
    EXPECT_EQ(slot.settings.text(), "38400,E,8") << slot.name;
  }
  EXPECT_EQ(model.typed.send_interval, "500");
  EXPECT_EQ(model.typed.repeat_count, "0");
}

TEST(LoadSettings, FillsTheSlotsAndFieldsLineByLine) {
  ScratchDir scratch;
  WriteFile(kSettingsFileName, "9600,N,8\r\n" + PortLines(28) + "115200,O,7\r\n1000\r\n3\r\n");
  Model model;
  LoadSettings(model.ports, model.typed);
  EXPECT_EQ(model.ports.Slot(1).settings.text(), "9600,N,8");
  EXPECT_EQ(model.ports.Slot(2).settings.text(), "port1");
  EXPECT_EQ(model.ports.Slot(30).settings.text(), "115200,O,7");
  EXPECT_EQ(model.typed.send_interval, "1000");
  EXPECT_EQ(model.typed.repeat_count, "3");
}

TEST(LoadSettings, AShortFileLeavesTheLaterSettingsEmpty) {
  ScratchDir scratch;
  WriteFile(kSettingsFileName, "9600,N,8\n4800,E,7");
  Model model;
  LoadSettings(model.ports, model.typed);
  EXPECT_EQ(model.ports.Slot(1).settings.text(), "9600,N,8");
  EXPECT_EQ(model.ports.Slot(2).settings.text(), "4800,E,7");
  EXPECT_EQ(model.ports.Slot(3).settings.text(), "");
  EXPECT_EQ(model.typed.send_interval, "");
  EXPECT_EQ(model.typed.repeat_count, "");
}

TEST(LoadSettings, AFileHeldOpenForWritingRaisesAndChangesNothing) {
  ScratchDir scratch;
  WriteFile(kSettingsFileName, PortLines(30) + "1000\r\n3\r\n");
  // The writer is opened after the file is complete and stays open until the test ends.
  const HeldForWriting writer(kSettingsFileName);
  Model model;
  try {
    LoadSettings(model.ports, model.typed);
    FAIL() << "a file held open for writing must not be read";
  } catch (const FileError& error) {
    // The exact message text, which names the file, is part of what is checked.
    EXPECT_STREQ(error.what(), "ファイル Tamarindinf.txt は開けません");
  }
  // The failed load filled nothing: slot 1 and the interval still hold their defaults.
  EXPECT_EQ(model.ports.Slot(1).settings.text(), "38400,E,8");
  EXPECT_EQ(model.typed.send_interval, "500");
}

TEST(SaveSettings, AFileOf32LinesEndingInCrLfSurvivesLoadAndSaveByteForByte) {
  ScratchDir scratch;
  // Odd but legal contents: bytes that are no UTF-8, blanks, an empty port line.
  const std::string file =
      "9600,N,8\r\n\xE9\xFF,x\r\n \r\n\r\n" + PortLines(26) + "1000\r\n  7x\r\n";
  WriteFile(kSettingsFileName, file);
  Model model;
  LoadSettings(model.ports, model.typed);
  SaveSettings(model.typed);
  EXPECT_EQ(ReadFile(kSettingsFileName), file);
}

TEST(SaveSettings, WritesTheFieldsAfterTheFilesOwnPortLinesNotTheShownOnes) {
  ScratchDir scratch;
  WriteFile(kSettingsFileName, PortLines(30) + "500\r\n0\r\n");
  Model model;
  LoadSettings(model.ports, model.typed);
  // This change in memory does not reach the file: SaveSettings takes only the typed fields and
  // rereads the port lines from disk.
  model.ports.Slot(4).settings = PortSettings::From("changed while running");
  model.typed.send_interval = "750";
  model.typed.repeat_count = "12";
  SaveSettings(model.typed);
  EXPECT_EQ(ReadFile(kSettingsFileName), PortLines(30) + "750\r\n12\r\n");
}

struct SaveCase {
  const char* name;
  std::string file;  // "<none>" for no file at all
  // EdTm goes into send_interval and EdCnt into repeat_count before saving.
  std::string EdTm;
  std::string EdCnt;
  // The exact bytes the file must hold after SaveSettings.
  std::string saved;
};

class SaveSettingsShape : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveSettingsShape, PutsTheFieldsOnLines31And32) {
  const SaveCase& row = GetParam();
  ScratchDir scratch;
  if (row.file != "<none>") WriteFile(kSettingsFileName, row.file);
  Model model;
  model.typed.send_interval = row.EdTm;
  model.typed.repeat_count = row.EdCnt;
  SaveSettings(model.typed);
  EXPECT_EQ(ReadFile(kSettingsFileName), row.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveSettingsShape,
    ::testing::Values(
        SaveCase{"lines_after_the_32nd_are_dropped",
                 PortLines(30) + "500\r\n0\r\nthree\r\nfour\r\n", "500", "0",
                 PortLines(30) + "500\r\n0\r\n"},
        SaveCase{"more_lines_without_final_break_are_cut", PortLines(32) + "port33", "500", "0",
                 PortLines(30) + "500\r\n0\r\n"},
        SaveCase{"no_file_gives_thirty_default_port_lines", "<none>", "500", "0",
                 Defaults(30) + "500\r\n0\r\n"},
        SaveCase{"a_short_file_is_padded_with_defaults", PortLines(5), "250", "2",
                 PortLines(5) + Defaults(25) + "250\r\n2\r\n"},
        SaveCase{"an_empty_file_is_padded", "", "500", "0", Defaults(30) + "500\r\n0\r\n"},
        SaveCase{"a_short_file_without_final_break_stays_without", PortLines(4) + "port5", "500",
                 "0", PortLines(5) + Defaults(24) + "38400,E,8\r\n500\r\n0"},
        SaveCase{"thirty_lines_without_final_break_stay_without", PortLines(29) + "port30", "500",
                 "0", PortLines(30) + "500\r\n0"},
        SaveCase{"an_empty_interval_is_not_absorbed_into_the_port_lines", PortLines(29) + "port30",
                 "", "3", PortLines(30) + "\r\n3\r\n"},
        SaveCase{"an_empty_interval_after_a_final_break_is_a_line", PortLines(30), "", "3",
                 PortLines(30) + "\r\n3\r\n"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST(SaveSettings, WhatWasSavedLoadsBackIntoTheSameFields) {
  ScratchDir scratch;
  // Three LF-only port lines. The save pads them with 27 defaults, so slot 4 loads as the default.
  WriteFile(kSettingsFileName, PortLines(3, "\n"));
  Model model;
  model.typed.send_interval = "1000";
  model.typed.repeat_count = "4";
  SaveSettings(model.typed);
  Model next_run;
  LoadSettings(next_run.ports, next_run.typed);
  EXPECT_EQ(next_run.ports.Slot(3).settings.text(), "port3");
  EXPECT_EQ(next_run.ports.Slot(4).settings.text(), "38400,E,8");
  EXPECT_EQ(next_run.typed.send_interval, "1000");
  EXPECT_EQ(next_run.typed.repeat_count, "4");
  SaveSettings(next_run.typed);
  Model third_run;
  LoadSettings(third_run.ports, third_run.typed);
  EXPECT_EQ(third_run.typed.send_interval, "1000") << "the file must not grow at each close";
}

TEST(SaveSettings, AFileThatCannotBeReadRaisesAndIsNotReplaced) {
  ScratchDir scratch;
  // A directory under the settings name cannot be read as a file. SaveSettings throws, and the
  // directory is still there afterwards.
  std::filesystem::create_directory(kSettingsFileName);
  Model model;
  EXPECT_THROW(SaveSettings(model.typed), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(kSettingsFileName));
}

TEST(SaveSettings, AFileHeldOpenForWritingRaisesAndKeepsItsBytes) {
  ScratchDir scratch;
  const std::string file = PortLines(30) + "500\r\n0\r\n";
  WriteFile(kSettingsFileName, file);
  const HeldForWriting writer(kSettingsFileName);
  Model model;
  // The changed interval would alter the bytes if anything were written; the check shows nothing
  // was.
  model.typed.send_interval = "999";
  EXPECT_THROW(SaveSettings(model.typed), FileError);
  EXPECT_EQ(ReadFile(kSettingsFileName), file);
}

}  // namespace
}  // namespace tamarind
