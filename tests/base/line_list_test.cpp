/*
 * Tests LineList, which holds lines as CR LF text. Each edit is checked against the whole text and
 * the count. Reading is checked for the cut at 4096 characters. Filling is checked with LF, CR and
 * CR LF breaks and with NUL. Saving is checked, and so is failing on a missing file, a folder, or
 * a file another process holds open for writing.
 */
#include "base/line_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::FileWriterProcess;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// SetText takes the text as given, without the break and NUL handling of filling from a file.
LineList FromText(std::string_view text) {
  LineList list;
  list.SetText(text);
  return list;
}

// Line, not WholeLine, so long lines come back cut at 4096.
std::vector<std::string> Lines(const LineList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.Count(); ++i) lines.push_back(list.Line(i));
  return lines;
}

struct EditCase {
  const char* name;
  std::string before;
  // One type that holds each row's own lambda.
  std::function<void(LineList&)> edit;
  std::string after;
  std::size_t count;
};

class LineListEdit : public ::testing::TestWithParam<EditCase> {};

// Both are checked because they can differ: "A\r\n\r\n" keeps its empty last line in the text but
// counts 2.
TEST_P(LineListEdit, GivesTheEditControlsText) {
  const EditCase& row = GetParam();
  LineList list = FromText(row.before);
  row.edit(list);
  EXPECT_EQ(list.Text(), row.after);
  EXPECT_EQ(list.Count(), row.count);
}

// Longer than the 4096 cut, so the rows can see the cut.
const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, LineListEdit,
    ::testing::Values(
        EditCase{"count_ignores_empty_line_after_last_break", "A\r\n\r\n", [](LineList&) {},
                 "A\r\n\r\n", 2},
        EditCase{"append_to_text_without_final_break", "A\r\nB\r\nC",
                 [](LineList& l) { l.Append("X"); }, "A\r\nB\r\nC\r\nX", 4},
        EditCase{"append_to_empty_text", "", [](LineList& l) { l.Append("X"); }, "X\r\n", 1},
        EditCase{"append_empty_only_adds_the_break", "A\r\nB", [](LineList& l) { l.Append(""); },
                 "A\r\nB\r\n", 2},
        EditCase{"append_after_empty_append_lands_on_that_index", "A\r\nB",
                 [](LineList& l) {
                   // Append("") only adds the missing break, giving "A\r\nB\r\n", so "Y" lands at
                   // index 2 and no empty line stands between.
                   l.Append("");
                   l.Append("Y");
                 },
                 "A\r\nB\r\nY\r\n", 3},
        EditCase{"append_cuts_at_first_nul", "",
                 [](LineList& l) { l.Append(std::string("ab\0cd", 5)); }, "ab\r\n", 1},
        EditCase{"append_with_inner_break_makes_two_lines", "",
                 [](LineList& l) { l.Append("a\r\nb"); }, "a\r\nb\r\n", 2},
        EditCase{"remove_last_line_without_final_break_leaves_a_break", "A\r\nB",
                 [](LineList& l) { l.Remove(1); }, "A\r\n", 1},
        EditCase{"remove_first_line", "A\r\nB\r\nC", [](LineList& l) { l.Remove(0); }, "B\r\nC", 2},
        EditCase{"remove_only_line_empties_the_text", "A", [](LineList& l) { l.Remove(0); }, "", 0},
        EditCase{"remove_past_the_end_changes_nothing", "A\r\nB", [](LineList& l) { l.Remove(2); },
                 "A\r\nB", 2},
        EditCase{"remove_line_30_of_33_three_times",
                 [] {
                   // L0 to L32 joined by CR LF; substr drops the final break, so the last line has
                   // none.
                   std::string text;
                   for (int i = 0; i < 33; ++i) text += "L" + std::to_string(i) + "\r\n";
                   return text.substr(0, text.size() - 2);
                 }(),
                 [](LineList& l) {
                   // Each removal moves the later lines down, so index 30 removes L30, L31 and L32
                   // in turn; the result keeps the break after L29.
                   for (int i = 0; i < 3; ++i) l.Remove(30);
                 },
                 [] {
                   std::string text;
                   for (int i = 0; i < 30; ++i) text += "L" + std::to_string(i) + "\r\n";
                   return text;
                 }(),
                 30},
        EditCase{"copy_cuts_lines_to_4096_and_ends_with_a_break", "",
                 [](LineList& l) { l.CopyFrom(FromText("a\r\n" + kLong)); },
                 "a\r\n" + kLong.substr(0, 4096) + "\r\n", 2},
        EditCase{"copy_of_empty_list_is_empty", "A", [](LineList& l) { l.CopyFrom(LineList{}); },
                 "", 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// WholeLine gives all 5000 characters; an index past the end reads as an empty line rather than
// failing.
TEST(LineList, ReadingCutsAt4096AndPastTheEndReadsEmpty) {
  const LineList list = FromText(kLong);
  EXPECT_EQ(list.Line(0), kLong.substr(0, 4096));
  EXPECT_EQ(list.WholeLine(0), kLong);
  EXPECT_EQ(list.Line(1), "");
}

// Expected lines as Line reads them, whether the text ends with a break, and where filling met a
// NUL.
struct FillCase {
  const char* name;
  std::string file;
  std::vector<std::string> lines;
  bool ends_with_break;
  // Counted from 1: "\0one" gives 1, and a NUL on the second line gives 2.
  std::optional<std::size_t> nul_line = std::nullopt;  // said by the fill
};

class LineListFill : public ::testing::TestWithParam<FillCase> {};

// The rows show that a NUL ends the text at once: "one\r\n\0two" keeps only "one" and still ends
// with a break. A lone CR at the end also counts as a final break.
TEST_P(LineListFill, ReadsLinesAsTheEditControlDoes) {
  const ScratchDir dir;
  WriteFile("in.txt", GetParam().file);
  LineList list;
  const FileFill fill = list.FillFromFile("in.txt");
  EXPECT_EQ(Lines(list), GetParam().lines);
  EXPECT_EQ(list.EndsWithLineBreak(), GetParam().ends_with_break);
  EXPECT_EQ(fill.nul_line, GetParam().nul_line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineListFill,
    ::testing::Values(
        FillCase{"lf_cr_and_crlf_all_break", "A\nB\rC", {"A", "B", "C"}, false},
        FillCase{"lf_cr_gives_two_breaks", "A\n\rB", {"A", "", "B"}, false},
        FillCase{"final_break_starts_no_line", "A\r\nB\r\n", {"A", "B"}, true},
        FillCase{
            "nul_ends_the_text", std::string("one\r\ntw\0o\r\nthree", 16), {"one", "tw"}, false, 2},
        FillCase{"nul_at_the_start_of_a_line", std::string("one\r\n\0two", 9), {"one"}, true, 2},
        FillCase{"nul_first", std::string("\0one", 4), {}, false, 1},
        FillCase{"empty_file", "", {}, false}, FillCase{"lone_cr_at_end", "A\r", {"A"}, true}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// Filling from "A\nB\rC" leaves no final break; Append puts a CR LF before "X" and none after, and
// saving writes every break as CR LF.
TEST(LineList, FillThenAppendAndSaveKeepsNoFinalBreak) {
  const ScratchDir dir;
  WriteFile("in.txt", "A\nB\rC");
  LineList list;
  list.FillFromFile("in.txt");
  list.Append("X");
  list.SaveToFile("out.txt");
  EXPECT_EQ(ReadFile("out.txt"), "A\r\nB\r\nC\r\nX");
}

// Saving an empty list truncates the existing "old" to nothing.
TEST(LineList, EmptyListSavesAnEmptyFile) {
  const ScratchDir dir;
  WriteFile("out.txt", "old");
  LineList{}.SaveToFile("out.txt");
  EXPECT_EQ(ReadFile("out.txt"), "");
}

// A failed fill leaves the list's earlier text untouched.
TEST(LineList, FillOfMissingFileRaisesAndKeepsTheList) {
  const ScratchDir dir;
  LineList list = FromText("keep");
  try {
    list.FillFromFile("missing.txt");
    FAIL() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "ファイル missing.txt は開けません");
  }
  EXPECT_EQ(list.Text(), "keep");
}

// While the writer holds the file open the fill throws and the list stays empty; after Release the
// same fill reads the text, one line with no break.
TEST(LineList, FillRefusesAFileAnotherProcessHoldsOpenForWriting) {
  const ScratchDir dir;
  WriteFile("job.txt", "half a jo");
  FileWriterProcess writer("job.txt");
  LineList list;
  EXPECT_THROW(list.FillFromFile("job.txt"), FileError);
  EXPECT_EQ(list.Count(), 0u);

  writer.Release();
  list.FillFromFile("job.txt");
  EXPECT_EQ(Lines(list), std::vector<std::string>{"half a jo"});
}

TEST(LineList, SaveIntoAnUnwritablePlaceRaisesCannotCreate) {
  const ScratchDir dir;
  std::filesystem::create_directory("settings.txt");  // root ignores modes; a folder still refuses
  try {
    FromText("A").SaveToFile("settings.txt");
    FAIL() << "no error raised";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "ファイル settings.txt を作成できません");
  }
}

// A folder under the file's name is refused with FileError, as for saving.
TEST(LineList, FillRefusesAFolder) {
  const ScratchDir dir;
  std::filesystem::create_directory("job.txt");
  LineList list;
  EXPECT_THROW(list.FillFromFile("job.txt"), FileError);
}

}  // namespace
}  // namespace tamarind
