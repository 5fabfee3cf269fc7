#include "base/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::BackgroundProcess;
using testing::ChildOutcome;
using testing::FileWriterProcess;
using testing::NameOf;
using testing::ReadFile;
using testing::RunAs;
using testing::RunInChild;
using testing::ScratchDir;
using testing::WriteFile;

constexpr const char* kJob = "COM3,ATZ<0d>\r\n";
constexpr const char* kJobFile = "TxData.txt";
constexpr uid_t kNobody = 65534;

// The scratch folder and what is in it belong to the user the checks run as: leases are granted
// to a file's owner (root may take any).
class FileAccessTest : public ::testing::Test {
 protected:
  void GiveTo(RunAs who) {
    if (who != RunAs::Nobody) return;
    ASSERT_EQ(::chown(dir_.path().c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
  }

  ScratchDir dir_;
};

class HeldOpenForWritingCheck : public FileAccessTest,
                                public ::testing::WithParamInterface<RunAs> {};

// The check takes a read lease for a moment. A program that opens the file for writing inside
// that moment makes the kernel announce a lease break with SIGIO, whose default action ends the
// process. The checks run in a child of their own, with that default in force, against a writer
// that opens the file again and again.
TEST_P(HeldOpenForWritingCheck, SurvivesAWriterOpeningTheFileAgainAndAgain) {
  WriteFile(kJobFile, kJob);
  GiveTo(GetParam());
  BackgroundProcess writer([] {
    for (;;) ::close(::open(kJobFile, O_WRONLY | O_CLOEXEC));
  });

  const ChildOutcome checker = RunInChild(
      [] {
        ::signal(SIGIO, SIG_DFL);
        constexpr int kChecks = 200000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int read_whole = 0;
        int refused = 0;
        for (int check = 0; check < kChecks && std::chrono::steady_clock::now() < deadline;
             ++check) {
          const FileContents file = ReadFileDenyingWriters(kJobFile);
          if (!file.bytes) {
            ++refused;
          } else if (*file.bytes == kJob) {
            ++read_whole;
          } else {
            return "read other bytes: " + *file.bytes;
          }
        }
        return "read " + std::to_string(read_whole) + ", refused " + std::to_string(refused);
      },
      GetParam());
  writer.Stop();

  EXPECT_TRUE(checker.ExitedNormally()) << checker.Describe() << "; " << checker.said;
  EXPECT_EQ(checker.said.rfind("read ", 0), 0u) << checker.said;
}

INSTANTIATE_TEST_SUITE_P(Users, HeldOpenForWritingCheck,
                         ::testing::Values(RunAs::Self, RunAs::Nobody),
                         [](const auto& info) { return NameOf(info.param); });

enum class Holder { None, Writer, Reader };

// What happens to the file between the read and the emptying.
enum class Meanwhile { Nothing, ReplacedByRename, RewrittenInPlaceSameSize, Removed };

struct EmptyRow {
  const char* name;
  enum { File, Folder } what;
  Holder holder;
  Meanwhile meanwhile;
  EmptyOutcome expected;
};

void PrintTo(const EmptyRow& row, std::ostream* out) {
  *out << row.name;
}

std::string OutcomeName(EmptyOutcome outcome) {
  switch (outcome) {
    case EmptyOutcome::Emptied:
      return "emptied";
    case EmptyOutcome::Changed:
      return "changed";
    case EmptyOutcome::HeldForWriting:
      return "held for writing";
    case EmptyOutcome::CannotEmpty:
      return "cannot empty";
  }
  return "?";
}

constexpr const char* kNextJob = "COM3,ATI<0d>\r\n";  // as long as kJob

class EmptyFileTest : public FileAccessTest,
                      public ::testing::WithParamInterface<std::tuple<EmptyRow, RunAs>> {};

TEST_P(EmptyFileTest, EmptiesOnlyTheVersionReadAndNotUnderAWriter) {
  const auto& [row, who] = GetParam();
  if (row.what == EmptyRow::File) WriteFile(kJobFile, kJob);
  if (row.what == EmptyRow::Folder) std::filesystem::create_directory(kJobFile);
  GiveTo(who);

  const ChildOutcome emptying = RunInChild(
      [&row] {
        const FileContents read = ReadFileDenyingWriters(kJobFile);
        switch (row.meanwhile) {
          case Meanwhile::Nothing:
            break;
          case Meanwhile::ReplacedByRename:
            WriteFile("TxData.txt.tmp", kNextJob);
            std::filesystem::rename("TxData.txt.tmp", kJobFile);
            break;
          case Meanwhile::RewrittenInPlaceSameSize:
            WriteFile(kJobFile, kNextJob);
            break;
          case Meanwhile::Removed:
            std::filesystem::remove(kJobFile);
            break;
        }
        std::optional<FileWriterProcess> writer;
        if (row.holder == Holder::Writer) writer.emplace(kJobFile);
        // A reader in this very process counts like any other: the kernel does not tell them apart.
        const int reader = row.holder == Holder::Reader ? ::open(kJobFile, O_RDONLY) : -1;
        const Emptying outcome = EmptyFileIfUnchanged(kJobFile, read.version);
        if (reader >= 0) ::close(reader);
        return OutcomeName(outcome.outcome) +
               (outcome.why_not.empty() ? "" : ": " + outcome.why_not);
      },
      who);

  EXPECT_TRUE(emptying.ExitedNormally()) << emptying.Describe();
  const std::string why = row.what == EmptyRow::Folder ? ": not a regular file" : "";
  EXPECT_EQ(emptying.said, OutcomeName(row.expected) + why);
  if (row.what == EmptyRow::Folder) {
    EXPECT_TRUE(std::filesystem::is_directory(kJobFile));
  } else if (row.meanwhile == Meanwhile::Removed) {
    EXPECT_EQ(ReadFile(kJobFile), "<missing>") << "not made again";
  } else {
    const std::string kept = row.meanwhile == Meanwhile::Nothing ? kJob : kNextJob;
    EXPECT_EQ(ReadFile(kJobFile), row.expected == EmptyOutcome::Emptied ? "" : kept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmptyFileTest,
    ::testing::Combine(
        ::testing::Values(EmptyRow{"unheld_file", EmptyRow::File, Holder::None, Meanwhile::Nothing,
                                   EmptyOutcome::Emptied},
                          EmptyRow{"file_held_by_a_writer", EmptyRow::File, Holder::Writer,
                                   Meanwhile::Nothing, EmptyOutcome::HeldForWriting},
                          EmptyRow{"file_open_only_for_reading", EmptyRow::File, Holder::Reader,
                                   Meanwhile::Nothing, EmptyOutcome::Emptied},
                          EmptyRow{"replaced_by_rename", EmptyRow::File, Holder::None,
                                   Meanwhile::ReplacedByRename, EmptyOutcome::Changed},
                          EmptyRow{"rewritten_in_place_to_the_same_size", EmptyRow::File,
                                   Holder::None, Meanwhile::RewrittenInPlaceSameSize,
                                   EmptyOutcome::Changed},
                          EmptyRow{"removed", EmptyRow::File, Holder::None, Meanwhile::Removed,
                                   EmptyOutcome::Changed},
                          EmptyRow{"folder", EmptyRow::Folder, Holder::None, Meanwhile::Nothing,
                                   EmptyOutcome::CannotEmpty}),
        ::testing::Values(RunAs::Self, RunAs::Nobody)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
    });

// A file the user may not write keeps its job and the emptying says why; root writes any file,
// so only an ordinary user meets it.
TEST_F(FileAccessTest, AFileTheUserMayNotWriteIsNotEmptiedAndSaysWhy) {
  WriteFile(kJobFile, kJob);
  ASSERT_EQ(::chmod(kJobFile, 0444), 0);
  GiveTo(RunAs::Nobody);
  const ChildOutcome emptying = RunInChild(
      [] {
        const FileContents read = ReadFileDenyingWriters(kJobFile);
        const Emptying outcome = EmptyFileIfUnchanged(kJobFile, read.version);
        return OutcomeName(outcome.outcome) + ": " + outcome.why_not;
      },
      RunAs::Nobody);
  EXPECT_EQ(emptying.said, "cannot empty: Permission denied");
  EXPECT_EQ(ReadFile(kJobFile), kJob);
}

// Another user's file: nobody may take a lease on it, so nobody can tell whether a writer holds
// it. The read says so, and the emptying rests on the version alone.
TEST_F(FileAccessTest, AnotherUsersFileIsReadWithoutTheWriterCheckAndTheReadSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user here";
  WriteFile(kJobFile, kJob);
  ASSERT_EQ(::chmod(kJobFile, 0666), 0);
  ASSERT_EQ(::chmod(".", 0777), 0);
  FileWriterProcess writer(kJobFile);  // root's, holding root's file open for writing
  const ChildOutcome reading = RunInChild(
      [] {
        const FileContents read = ReadFileDenyingWriters(kJobFile);
        if (!read.bytes) return "refused: " + read.why_not;
        return std::string(read.writers == WriterCheck::Impossible ? "unchecked: " : "checked: ") +
               *read.bytes;
      },
      RunAs::Nobody);
  EXPECT_EQ(reading.said, std::string("unchecked: ") + kJob);
}

TEST(FileVersionTest, SteadinessNeedsTwoLooksInARowAtTheSameVersion) {
  const FileVersion first{1, 2, 10, 100, HashOfBytes("0123456789")};
  FileVersion grown = first;
  grown.size = 20;
  FileVersion same_size_other_bytes = first;
  same_size_other_bytes.bytes_hash = HashOfBytes("9876543210");
  SteadinessCheck check;
  EXPECT_FALSE(check.SameAsLastLook(first)) << "the first look";
  EXPECT_TRUE(check.SameAsLastLook(first));
  EXPECT_FALSE(check.SameAsLastLook(grown));
  EXPECT_FALSE(check.SameAsLastLook(same_size_other_bytes));
  EXPECT_TRUE(check.SameAsLastLook(same_size_other_bytes));
  check.Forget();
  EXPECT_FALSE(check.SameAsLastLook(same_size_other_bytes)) << "forgotten";
}

// The names in the working folder, for checking that no temporary file stays behind.
std::set<std::string> FolderNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(FileAccessTest, ReplaceFileAtomicallyReplacesTheWholeFileAndLeavesNothingElse) {
  WriteFile("verdicts.txt", "an older and longer text");
  GiveTo(RunAs::Nobody);
  const ChildOutcome replacing = RunInChild(
      [] {
        ::umask(022);
        return ReplaceFileAtomically("verdicts.txt", "new\r\n").why;
      },
      RunAs::Nobody);
  EXPECT_TRUE(replacing.ExitedNormally()) << replacing.Describe();
  EXPECT_EQ(replacing.said, "");
  EXPECT_EQ(ReadFile("verdicts.txt"), "new\r\n");
  EXPECT_EQ(FolderNames(), std::set<std::string>{"verdicts.txt"});
  const auto permissions = std::filesystem::status("verdicts.txt").permissions();
  EXPECT_NE(permissions & std::filesystem::perms::others_read, std::filesystem::perms::none)
      << "a calling program run by another user can read it";
}

TEST_F(FileAccessTest, ReplaceFileAtomicallyThatFailsLeavesTheOldFileAndNoTemporaryOne) {
  std::filesystem::create_directory("verdicts.txt");
  const std::set<std::string> before = FolderNames();
  const Outcome replaced = ReplaceFileAtomically("verdicts.txt", "new");
  EXPECT_FALSE(replaced.ok);
  EXPECT_EQ(replaced.why, "Is a directory");
  EXPECT_EQ(FolderNames(), before);
}

// The temporary name is not the process number: what is put under the name a process would have
// taken from it, a FIFO or a folder, neither stops the replacement nor makes it wait.
TEST_F(FileAccessTest, ReplaceFileAtomicallyIsNotStoppedByWhatIsPutUnderAGuessedTemporaryName) {
  WriteFile("verdicts.txt", "old");
  const ChildOutcome replacing = RunInChild([] {
    ::alarm(5);
    const std::string guessed = "verdicts.txt.tmp" + std::to_string(::getpid());
    if (::mkfifo(guessed.c_str(), 0666) != 0) return std::string("no FIFO planted");
    std::filesystem::create_directory(guessed + "1");
    return ReplaceFileAtomically("verdicts.txt", "new").why;
  });
  EXPECT_TRUE(replacing.ExitedNormally()) << replacing.Describe();
  EXPECT_EQ(replacing.said, "");
  EXPECT_EQ(ReadFile("verdicts.txt"), "new");
  EXPECT_EQ(FolderNames().size(), 3u) << "the FIFO, the folder and the file, and nothing else";
}

TEST_F(FileAccessTest, ReplaceFileAtomicallyInAFolderTheUserMayNotWriteKeepsTheOldFile) {
  WriteFile("verdicts.txt", "old");
  GiveTo(RunAs::Nobody);
  namespace fs = std::filesystem;
  // Read-only even for its owner, whoever runs the test; root, who ignores that, never writes.
  fs::permissions(dir_.path(), fs::perms::owner_write | fs::perms::group_write,
                  fs::perm_options::remove);
  const ChildOutcome replacing =
      RunInChild([] { return ReplaceFileAtomically("verdicts.txt", "new").why; }, RunAs::Nobody);
  fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(replacing.said, "Permission denied");
  EXPECT_EQ(ReadFile("verdicts.txt"), "old");
}

}  // namespace
}  // namespace tamarind
