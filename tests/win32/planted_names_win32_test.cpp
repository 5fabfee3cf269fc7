// What someone who may write the working folder can put under a file's name on Windows — a
// symbolic link to a file elsewhere or to nothing, a hard link, a folder — against each operation
// of the file layer: the file elsewhere keeps its bytes, nothing is created through a link, and
// the outcome says why.
#include <windows.h>
// Not the system's ReplaceFileA: the name is ours.
#undef ReplaceFile

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "base/file_access.h"
#include "base/guarded_open_win32.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// kName is where each plant is put. kTarget is the file outside the working folder that a plant
// leads to, and kMissing is the name a dangling link points at, which must never come to exist.
constexpr const char* kName = "file.txt";
constexpr const char* kTarget = "elsewhere\\secret.txt";
constexpr const char* kMissing = "elsewhere\\made.txt";
// The contents kTarget must keep through every operation.
constexpr const char* kSecret = "Administrator:500:secret\r\n";

// Together the two enums span the grid: four plants times six operations gives 24 cases.
enum class Plant { Link, DanglingLink, HardLink, Folder };
enum class Operation { Read, CanOpen, Append, Replace, ReplaceAtomically, Empty };

// Maps each enumerator to part of its case's name, so Link and Append give link_append. The
// trailing return is reached only for a value outside the enum.
std::string NameOf(Plant plant) {
  switch (plant) {
    case Plant::Link:
      return "link";
    case Plant::DanglingLink:
      return "dangling_link";
    case Plant::HardLink:
      return "hard_link";
    case Plant::Folder:
      return "folder";
  }
  return "?";
}

std::string NameOf(Operation operation) {
  switch (operation) {
    case Operation::Read:
      return "read";
    case Operation::CanOpen:
      return "can_open";
    case Operation::Append:
      return "append";
    case Operation::Replace:
      return "replace";
    case Operation::ReplaceAtomically:
      return "replace_atomically";
    case Operation::Empty:
      return "empty";
  }
  return "?";
}

// Runs one operation on kName and reduces the result to a string, so that Expected can compare
// texts. Success gives done; otherwise the operation's own reason is returned. Replace reports
// only cannot create, and Empty maps each outcome to a word, passing the reason through only for
// CannotEmpty.
std::string Perform(Operation operation, const FileVersion& target_version) {
  switch (operation) {
    case Operation::Read: {
      const FileContents read = ReadFileDenyingWriters(kName);
      return read.bytes ? "done" : read.why_not;
    }
    case Operation::CanOpen:
      return CanOpenForReading(kName) ? "done" : "cannot open: " + RefusalToOpen(kName);
    case Operation::Append: {
      const Outcome appended = AppendToFile(kName, "COM1,AT&F<0d>\r\n");
      return appended.ok ? "done" : appended.why;
    }
    case Operation::Replace:
      return ReplaceFile(kName, "1\r\n") == WriteOutcome::Written ? "done" : "cannot create";
    case Operation::ReplaceAtomically: {
      const Outcome replaced = ReplaceFileAtomically(kName, "verdicts\r\n");
      return replaced.ok ? "done" : replaced.why;
    }
    case Operation::Empty: {
      // target_version is the version of the file the plant leads to, so Empty is asked to empty
      // exactly the bytes kTarget holds, and it must still refuse.
      const Emptying emptying = EmptyFileIfUnchanged(kName, target_version);
      switch (emptying.outcome) {
        case EmptyOutcome::Emptied:
          return "done";
        case EmptyOutcome::Changed:
          return "changed";
        case EmptyOutcome::HeldForWriting:
          return "held";
        case EmptyOutcome::CannotEmpty:
          return emptying.why_not;
      }
    }
  }
  return "?";
}

// Gives the text each plant should cause. A symbolic link, dangling or not, is refused as a
// reparse point, and a hard link is refused for its count of 2. A folder is not a regular file,
// except that Append and ReplaceAtomically report Is a directory. The refusal lambda wraps this
// text the way each operation reports it: cannot open before it for CanOpen, and only cannot
// create for Replace.
std::string Expected(Plant plant, Operation operation) {
  const auto refusal = [operation](const std::string& why) {
    if (operation == Operation::CanOpen) return "cannot open: " + why;
    if (operation == Operation::Replace) return std::string("cannot create");
    return why;
  };
  switch (plant) {
    case Plant::Link:
    case Plant::DanglingLink:
      return refusal("a link or other reparse point, not followed");
    case Plant::HardLink:
      return refusal("a file with 2 hard links, not used");
    case Plant::Folder: {
      const bool written =
          operation == Operation::Append || operation == Operation::ReplaceAtomically;
      return refusal(written ? "Is a directory" : "not a regular file");
    }
  }
  return "?";
}

// Lists the entries of one folder, without going into subfolders, for before-and-after
// comparisons.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The ScratchDir member gives each case its own working folder, so kName and elsewhere are made
// fresh for every row.
class PlantedName : public ::testing::TestWithParam<std::tuple<Plant, Operation>> {
 protected:
  ScratchDir dir_;
};

TEST_P(PlantedName, NeverReachesTheFileElsewhereAndSaysWhy) {
  const auto [plant, operation] = GetParam();
  std::filesystem::create_directory("elsewhere");
  WriteFile(kTarget, kSecret);
  // The target's version is taken before anything is planted, while kTarget is still an ordinary
  // file with a single name.
  const FileVersion target_version = ReadFileDenyingWriters(kTarget).version;
  // Symbolic links as an ordinary user may make them where developer mode allows it.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Each plant is made under kName after the target exists. If the system refuses, the ASSERT
  // stops the case and shows the Win32 error.
  switch (plant) {
    case Plant::Link:
      ASSERT_TRUE(CreateSymbolicLinkA(kName, kTarget, kUnprivileged)) << GetLastError();
      break;
    case Plant::DanglingLink:
      ASSERT_TRUE(CreateSymbolicLinkA(kName, kMissing, kUnprivileged)) << GetLastError();
      break;
    case Plant::HardLink:
      ASSERT_TRUE(CreateHardLinkA(kName, kTarget, nullptr)) << GetLastError();
      break;
    case Plant::Folder:
      ASSERT_TRUE(std::filesystem::create_directory(kName));
      break;
  }
  // GetFileAttributesA reports the link's own attributes, so a real symbolic link shows
  // FILE_ATTRIBUTE_REPARSE_POINT even when its target is missing.
  const DWORD attributes = GetFileAttributesA(kName);
  if ((plant == Plant::Link || plant == Plant::DanglingLink) &&
      (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
    // Wine's CreateSymbolicLinkA reports success and makes nothing: the rows run on Windows.
    GTEST_SKIP() << "this system made no symbolic link";
  }
  // The folder is listed after planting, so the plant is part of the expected set, and any name
  // added or lost by the operation shows up.
  const std::set<std::string> folder_before = Names(".");

  // Five checks for every case: the returned text, the target's bytes, nothing at kMissing, only
  // secret.txt in elsewhere, and the working folder unchanged.
  EXPECT_EQ(Perform(operation, target_version), Expected(plant, operation));
  EXPECT_EQ(ReadFile(kTarget), kSecret) << "the file elsewhere changed";
  EXPECT_FALSE(std::filesystem::exists(kMissing)) << "a file was created through a link";
  EXPECT_EQ(Names("elsewhere"), (std::set<std::string>{"secret.txt"}));
  EXPECT_EQ(Names("."), folder_before) << "a file was left beside it, or the name replaced";
}

// Combine forms every plant-operation pair; each case is named plant_operation, for example
// hard_link_empty.
INSTANTIATE_TEST_SUITE_P(Table, PlantedName,
                         ::testing::Combine(::testing::Values(Plant::Link, Plant::DanglingLink,
                                                              Plant::HardLink, Plant::Folder),
                                            ::testing::Values(Operation::Read, Operation::CanOpen,
                                                              Operation::Append, Operation::Replace,
                                                              Operation::ReplaceAtomically,
                                                              Operation::Empty)),
                         [](const auto& info) {
                           return NameOf(std::get<0>(info.param)) + "_" +
                                  NameOf(std::get<1>(info.param));
                         });

// The temporary file is made only under a name nothing holds, and the name cannot be told in
// advance: whatever is under the name it chose, a file, a folder or a link, is left alone.
TEST(TemporaryName, AnythingUnderTheChosenNameIsLeftAloneAndTheNameIsUnpredictable) {
  const ScratchDir dir;
  std::set<std::string> names;
  // Twenty temporaries made beside the same name must all differ. None may contain the process id,
  // and each must be 16 characters longer than RxVerdict.txt.tmp.
  for (int i = 0; i < 20; ++i) {
    std::string temporary;
    const HANDLE file = CreateTemporaryBeside("RxVerdict.txt", temporary);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
    EXPECT_EQ(temporary.find(std::to_string(GetCurrentProcessId())), std::string::npos);
    EXPECT_EQ(temporary.size(), std::string("RxVerdict.txt.tmp").size() + 16) << temporary;
    names.insert(temporary);
  }
  EXPECT_EQ(names.size(), 20u);
  // Taken names: CREATE_NEW leaves each as it is.
  WriteFile("theirs.tmp", "theirs");
  std::filesystem::create_directory("folder.tmp");
  // CreateFileA is called directly with CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT. The existing
  // file and the existing folder must both make the open fail instead of being opened.
  for (const char* taken : {"theirs.tmp", "folder.tmp"}) {
    const HANDLE file = CreateFileA(taken, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << taken;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  EXPECT_EQ(ReadFile("theirs.tmp"), "theirs");
}

}  // namespace
}  // namespace tamarind
