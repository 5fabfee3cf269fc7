// What someone who may write the working folder but not a file elsewhere can put under a file's
// name — a link, a link to nothing, a hard link, a FIFO, a folder — against each operation of the
// file layer: the file elsewhere keeps its bytes, nothing is created through a link, nothing
// waits, and the outcome says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "base/file_access.h"
#include "base/guarded_open_linux.h"
#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::ChildOutcome;
using testing::ReadFile;
using testing::RunAs;
using testing::RunInChild;
using testing::ScratchDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kMember = 64101;  // another user who may write the folder
constexpr const char* kName = "file.txt";
constexpr const char* kTarget = "elsewhere/secret.txt";
constexpr const char* kMissing = "elsewhere/made.txt";
constexpr const char* kSecret = "root:$y$j9T$secret:19000:0:99999:7:::\n";

enum class Plant {
  ForeignLink,
  ForeignDanglingLink,
  OwnLink,
  OwnDanglingLink,
  HardLink,
  Fifo,
  Folder
};
enum class Operation { Read, CanOpen, Append, Replace, ReplaceAtomically, Empty };

std::string NameOf(Plant plant) {
  switch (plant) {
    case Plant::ForeignLink:
      return "link_of_another_user";
    case Plant::ForeignDanglingLink:
      return "dangling_link_of_another_user";
    case Plant::OwnLink:
      return "own_link";
    case Plant::OwnDanglingLink:
      return "own_dangling_link";
    case Plant::HardLink:
      return "hard_link";
    case Plant::Fifo:
      return "fifo";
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

bool Writes(Operation operation) {
  return operation != Operation::Read && operation != Operation::CanOpen;
}

// What the operation says, in one string; "done" when it did what it is for.
std::string Perform(Operation operation, const FileVersion& target_version) {
  switch (operation) {
    case Operation::Read: {
      const FileContents read = ReadFileDenyingWriters(kName);
      return read.bytes ? "done" : read.why_not;
    }
    case Operation::CanOpen:
      return CanOpenForReading(kName) ? "done" : "cannot open: " + RefusalToOpen(kName);
    case Operation::Append: {
      const Outcome appended = AppendToFile(kName, "COM1,AT;id>pwned;#<0d>\r\n");
      return appended.ok ? "done" : appended.why;
    }
    case Operation::Replace:
      return ReplaceFile(kName, "1\r\n") == WriteOutcome::Written ? "done" : "cannot create";
    case Operation::ReplaceAtomically: {
      const Outcome replaced = ReplaceFileAtomically(kName, "verdicts\r\n");
      return replaced.ok ? "done" : replaced.why;
    }
    case Operation::Empty: {
      // The version of the file elsewhere: had the name led there, it would be emptied.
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

std::string Expected(Plant plant, Operation operation) {
  const bool writes = Writes(operation);
  const auto refusal = [operation](const std::string& why) {
    if (operation == Operation::CanOpen) return "cannot open: " + why;
    if (operation == Operation::Replace) return std::string("cannot create");
    return why;
  };
  switch (plant) {
    case Plant::ForeignLink:
    case Plant::ForeignDanglingLink:
      return refusal("a link owned by another user (uid " + std::to_string(kMember) +
                     "), not followed");
    case Plant::OwnLink:
      return "done";  // the rule follows it: the program's own user made it
    case Plant::OwnDanglingLink:
      if (operation == Operation::Read) return "No such file or directory";
      if (operation == Operation::CanOpen) return "cannot open: ";  // simply missing
      if (operation == Operation::Empty) return "changed";
      if (operation == Operation::ReplaceAtomically) return "done";  // the link itself replaced
      return refusal("a link to a missing file: no file is created through a link");
    case Plant::HardLink:
      return refusal("a file with 2 hard links, not used");
    case Plant::Fifo:
      return refusal("not a regular file (a FIFO)");
    case Plant::Folder:
      return refusal(writes && operation != Operation::Empty ? "Is a directory"
                                                             : "not a regular file");
  }
  return "?";
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class PlantedName : public ::testing::TestWithParam<std::tuple<Plant, Operation>> {
 protected:
  ScratchDir dir_;
};

TEST_P(PlantedName, NeverReachesTheFileElsewhereNorWaitsAndSaysWhy) {
  const auto [plant, operation] = GetParam();
  const bool root = ::geteuid() == 0;
  const bool foreign = plant == Plant::ForeignLink || plant == Plant::ForeignDanglingLink;
  if (foreign && !root) GTEST_SKIP() << "only root can make a link of another user here";
  // The operation runs as nobody when the test runs as root, in a folder nobody owns, with the
  // file elsewhere nobody's too: what stops it is the rule, not a permission.
  const uid_t user = root ? kNobody : ::geteuid();
  std::filesystem::create_directory("elsewhere");
  WriteFile(kTarget, kSecret);
  const FileVersion target_version = ReadFileDenyingWriters(kTarget).version;
  switch (plant) {
    case Plant::ForeignLink:
    case Plant::OwnLink:
      ASSERT_EQ(::symlink(kTarget, kName), 0);
      break;
    case Plant::ForeignDanglingLink:
    case Plant::OwnDanglingLink:
      ASSERT_EQ(::symlink(kMissing, kName), 0);
      break;
    case Plant::HardLink:
      ASSERT_EQ(::link(kTarget, kName), 0);
      break;
    case Plant::Fifo:
      ASSERT_EQ(::mkfifo(kName, 0666), 0);
      break;
    case Plant::Folder:
      ASSERT_TRUE(std::filesystem::create_directory(kName));
      break;
  }
  if (root) {
    for (const char* path : {".", "elsewhere", kTarget, kName}) {
      ASSERT_EQ(::lchown(path, user, user), 0) << path;
    }
    if (foreign) {
      ASSERT_EQ(::lchown(kName, kMember, kMember), 0);
    }
  }
  const std::set<std::string> folder_before = Names(".");

  const ChildOutcome outcome = RunInChild(
      [operation, target_version] {
        ::alarm(5);  // a hang ends the child, and the test says so
        return Perform(operation, target_version);
      },
      root ? RunAs::Nobody : RunAs::Self);

  ASSERT_TRUE(outcome.ExitedNormally()) << outcome.Describe();
  EXPECT_EQ(outcome.said, Expected(plant, operation));
  const bool target_written = plant == Plant::OwnLink && Writes(operation);
  if (!target_written) {
    EXPECT_EQ(ReadFile(kTarget), kSecret) << "the file elsewhere changed";
  }
  EXPECT_FALSE(std::filesystem::exists(kMissing)) << "a file was created through a link";
  EXPECT_EQ(Names("elsewhere"), (std::set<std::string>{"secret.txt"}));
  EXPECT_EQ(Names("."), folder_before) << "a file was left beside it";
  const auto type = std::filesystem::symlink_status(kName).type();
  if (plant == Plant::Fifo) {
    EXPECT_EQ(type, std::filesystem::file_type::fifo);
  }
  if (plant == Plant::Folder) {
    EXPECT_EQ(type, std::filesystem::file_type::directory);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedName,
    ::testing::Combine(::testing::Values(Plant::ForeignLink, Plant::ForeignDanglingLink,
                                         Plant::OwnLink, Plant::OwnDanglingLink, Plant::HardLink,
                                         Plant::Fifo, Plant::Folder),
                       ::testing::Values(Operation::Read, Operation::CanOpen, Operation::Append,
                                         Operation::Replace, Operation::ReplaceAtomically,
                                         Operation::Empty)),
    [](const auto& info) {
      return NameOf(std::get<0>(info.param)) + "_" + NameOf(std::get<1>(info.param));
    });

// The temporary file is made only under a name nothing holds: whatever was put under the name it
// chose — a FIFO, a link to a file elsewhere or to nothing, a folder, a file — the creation fails
// at once and touches none of them. The name is chosen at random, so every name it can choose is
// met here by making it the chosen one.
TEST(TemporaryName, AnythingUnderTheChosenNameIsLeftAloneAndNothingWaits) {
  ScratchDir dir;
  std::filesystem::create_directory("elsewhere");
  WriteFile(kTarget, kSecret);
  ASSERT_EQ(::mkfifo("fifo.tmp", 0666), 0);
  ASSERT_EQ(::symlink(kTarget, "link.tmp"), 0);
  ASSERT_EQ(::symlink(kMissing, "dangling.tmp"), 0);
  std::filesystem::create_directory("folder.tmp");
  WriteFile("file.tmp", "theirs");
  const ChildOutcome outcome = RunInChild([] {
    ::alarm(5);
    std::string said;
    for (const char* name : {"fifo.tmp", "link.tmp", "dangling.tmp", "folder.tmp", "file.tmp"}) {
      const UniqueDescriptor file = CreateTemporaryNamed(name);
      said += std::string(name) + ": " + (file.valid() ? "made" : std::strerror(errno)) + "\n";
    }
    return said;
  });
  ASSERT_TRUE(outcome.ExitedNormally()) << outcome.Describe();
  EXPECT_EQ(outcome.said,
            "fifo.tmp: File exists\nlink.tmp: File exists\ndangling.tmp: File exists\n"
            "folder.tmp: File exists\nfile.tmp: File exists\n");
  EXPECT_EQ(ReadFile(kTarget), kSecret);
  EXPECT_FALSE(std::filesystem::exists(kMissing));
  EXPECT_EQ(ReadFile("file.tmp"), "theirs");
}

// Two replacements never choose the same name, nor one that can be told from the process.
TEST(TemporaryName, IsUnpredictable) {
  ScratchDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string temporary;
    const UniqueDescriptor file = CreateTemporaryBeside("RxVerdict.txt", temporary);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(temporary.find(std::to_string(::getpid())), std::string::npos) << temporary;
    EXPECT_EQ(temporary.size(), std::string("RxVerdict.txt.tmp").size() + 16) << temporary;
    names.insert(temporary);
  }
  EXPECT_EQ(names.size(), 50u);
}

}  // namespace
}  // namespace tamarind
