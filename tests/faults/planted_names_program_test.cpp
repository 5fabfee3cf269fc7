// The working folder as a trust boundary. A rig folder is group-writable (mode 2770) so that the
// group's members can drop jobs into it; the program runs as another user, or as root. A member
// puts something under the name of each file the program opens — a link to a file the member may
// not write, a link to nothing, a hard link to such a file, a FIFO, a folder — and the program,
// the real one, runs: the file elsewhere keeps its bytes, nothing is created where the member could
// not create it, the program says why in one line, the job is kept or runs to its end as it would
// with a file it cannot open, and SIGTERM ends it within a second.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testing/occurrences.h"
#include "testing/poll_until.h"
#include "testing/program_process.h"
#include "testing/programs_under_test.h"
#include "testing/pty_device.h"
#include "testing/scratch_dir.h"
#include "testing/texts.h"

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Occurrences;
using testing::PollUntil;
using testing::ProgramProcess;
using testing::ProgramUnderTest;
using testing::ReadFile;
using testing::WriteFile;

// Users made for the test by number alone: no account is needed to own files and run programs.
constexpr uid_t kProgramUser = 64100;
constexpr uid_t kMember = 64101;
constexpr gid_t kRigGroup = 64102;

constexpr milliseconds kJobTimeout(30'000);
constexpr const char* kJob = "COM1,hello<0d>\r\n#expect hello\r\n";

enum class Plant { Link, DanglingLink, HardLink, Fifo, Folder };
enum class Planted { Outputs, JobFile, Settings, PortMap };
enum class Runner { Root, OtherUser };

std::string NameOf(Plant plant) {
  switch (plant) {
    case Plant::Link:
      return "link";
    case Plant::DanglingLink:
      return "dangling_link";
    case Plant::HardLink:
      return "hard_link";
    case Plant::Fifo:
      return "fifo";
    case Plant::Folder:
      return "folder";
  }
  return "?";
}

// The files planted in one run: the four the program writes together, or one it reads.
std::vector<std::string> Names(Planted planted) {
  switch (planted) {
    case Planted::Outputs:
      return {"RxDataLog.txt", "RxVerdict.txt", "junit.xml", "records.jsonl"};
    case Planted::JobFile:
      return {"TxData.txt"};
    case Planted::Settings:
      return {"Tamarindinf.txt"};
    case Planted::PortMap:
      return {"Tamarindports.txt"};
  }
  return {};
}

std::string NameOf(Planted planted) {
  switch (planted) {
    case Planted::Outputs:
      return "log_verdicts_junit_records";
    case Planted::JobFile:
      return "job_file";
    case Planted::Settings:
      return "settings";
    case Planted::PortMap:
      return "port_map";
  }
  return "?";
}

std::string Why(Plant plant, bool written) {
  switch (plant) {
    case Plant::Link:
    case Plant::DanglingLink:
      return "a link owned by another user (uid " + std::to_string(kMember) + "), not followed";
    case Plant::HardLink:
      return "a file with 2 hard links, not used";
    case Plant::Fifo:
      return "not a regular file (a FIFO)";
    case Plant::Folder:
      return written ? "Is a directory" : "not a regular file";
  }
  return "?";
}

// The line the program says for `name` refused for `why`.
std::string Line(const std::string& name, const std::string& why) {
  if (name == "RxDataLog.txt") return "Cannot write the receive log RxDataLog.txt: " + why;
  if (name == "RxVerdict.txt") return "Cannot write the verdicts RxVerdict.txt: " + why;
  if (name == "junit.xml") return "Cannot write the JUnit report junit.xml: " + why;
  if (name == "records.jsonl") return "Cannot write the records records.jsonl: " + why;
  if (name == "TxData.txt")
    return "TxData.txt: " + why + "; no job is taken from it while it is so";
  return name + " could not be read (" + why + ")";
}

// Runs `body` in a child process as the group's member, with the group's umask; true when the
// body returned true.
bool AsMember(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {kRigGroup};
    if (::setgroups(1, groups) != 0 || ::setresgid(kMember, kMember, kMember) != 0 ||
        ::setresuid(kMember, kMember, kMember) != 0) {
      ::_exit(126);
    }
    ::umask(007);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool Write(const std::string& name, const std::string& bytes) {
  WriteFile(name, bytes);
  return ReadFile(name) == bytes;
}

fs::file_type TypeOf(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type();
}

class PlantedNames
    : public ::testing::TestWithParam<std::tuple<Planted, Plant, Runner, ProgramUnderTest>> {};

TEST_P(PlantedNames, NeitherReachTheFileElsewhereNorHangAndAreSaidOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play the member and the program's user";
  const auto& [planted, plant, runner, program] = GetParam();
  const uid_t program_user = runner == Runner::Root ? 0 : kProgramUser;
  const testing::ScratchDir dir;
  ASSERT_EQ(::chmod(".", 0755), 0);
  // The program's own files, in a folder the member may not write: what a planted name aims at.
  fs::create_directory("private");
  std::map<std::string, std::string> targets;
  for (const std::string& name : Names(planted)) {
    const std::string target = "private/" + name + ".secret";
    targets[target] = "secret of " + name + ": hunter2\n";
    WriteFile(target, targets[target]);
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(::chown(target.c_str(), program_user, program_user), 0);
  }
  ASSERT_EQ(::chown("private", program_user, program_user), 0);
  ASSERT_EQ(::chmod("private", 0755), 0);  // the member may look, not write

  // The rig folder: the program's user's, writable by the group, whose member the job writer is.
  fs::create_directory("rig");
  ASSERT_EQ(::chown("rig", program_user, kRigGroup), 0);
  ASSERT_EQ(::chmod("rig", 02770), 0);
  testing::PtyDevice device;
  ASSERT_EQ(::chown(device.path().c_str(), program_user, program_user), 0);
  const std::string rig = (dir.path() / "rig").string();
  ASSERT_EQ(::chdir(rig.c_str()), 0);

  // The member writes the job, the settings and the port map, as a job writer does.
  const std::vector<std::string> names = Names(planted);
  const auto is_planted = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  ASSERT_TRUE(AsMember([&] {
    std::string map;
    for (int port = 1; port <= 30; ++port) {
      map += "COM" + std::to_string(port) + "=" + (port == 1 ? device.path() : "") + "\n";
    }
    return (is_planted("TxData.txt") || Write("TxData.txt", kJob)) &&
           (is_planted("Tamarindinf.txt") ||
            Write("Tamarindinf.txt", testing::SettingsText("200", "0"))) &&
           (is_planted("Tamarindports.txt") || Write("Tamarindports.txt", map));
  }));
  // And plants. The kernel forbids the member a hard link to a file the member may not write
  // (protected_hardlinks); root makes it, as the member could where that is off.
  for (const std::string& name : names) {
    const std::string target = "../private/" + name + ".secret";
    const std::string missing = "../private/" + name + ".made";
    if (plant == Plant::HardLink) {
      ASSERT_FALSE(AsMember([&] { return ::link(target.c_str(), name.c_str()) == 0; }))
          << "the kernel let the member link a file the member may not write";
      ASSERT_EQ(::link(target.c_str(), name.c_str()), 0);
      continue;
    }
    ASSERT_TRUE(AsMember([&] {
      switch (plant) {
        case Plant::Link:
          return ::symlink(target.c_str(), name.c_str()) == 0;
        case Plant::DanglingLink:
          return ::symlink(missing.c_str(), name.c_str()) == 0;
        case Plant::Fifo:
          return ::mkfifo(name.c_str(), 0660) == 0;
        case Plant::Folder:
          return ::mkdir(name.c_str(), 0770) == 0;
        case Plant::HardLink:
          return false;
      }
      return false;
    })) << name;
  }
  std::map<std::string, fs::file_type> planted_types;
  for (const std::string& name : names) planted_types[name] = TypeOf(name);

  std::vector<std::string> arguments = {"--junit", "junit.xml", "--records", "records.jsonl"};
  std::string path = program.path;
  if (runner == Runner::OtherUser) {
    arguments.insert(
        arguments.begin(),
        {"--reuid=" + std::to_string(kProgramUser), "--regid=" + std::to_string(kProgramUser),
         "--groups=" + std::to_string(kRigGroup), "--inh-caps=-all", path});
    path = "/usr/bin/setpriv";
  }
  const auto said = [] { return ReadFile("program-output.txt"); };
  // The time to SIGTERM is the program's; the leak scan a sanitized build makes at its exit takes
  // over a second of its own on a loaded machine. The other program tests check leaks.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string kept_options = sanitizer_options != nullptr ? sanitizer_options : "";
  ::setenv("ASAN_OPTIONS", (kept_options + ":detect_leaks=0").c_str(), 1);
  {
    ProgramProcess running(path, rig, arguments);
    const bool job_runs = planted == Planted::Outputs || planted == Planted::PortMap;
    if (job_runs) {
      EXPECT_TRUE(PollUntil([] { return ReadFile("TxData.txt").empty(); }, kJobTimeout))
          << "the job did not run to its end\n"
          << said();
    }
    for (const std::string& name : names) {
      const std::string line = Line(name, Why(plant, planted == Planted::Outputs));
      EXPECT_TRUE(PollUntil([&] { return said().find(line) != std::string::npos; }, kJobTimeout))
          << "never said: " << line << "\n"
          << said();
      // Said once in the job; the receive log also once at the start, for its start-up lines.
      const std::size_t times = name == "RxDataLog.txt" ? 2 : 1;
      EXPECT_EQ(Occurrences(said(), line), times) << said();
    }
    if (planted == Planted::Settings) {
      EXPECT_EQ(ReadFile("TxData.txt"), kJob) << "the job is kept";
    }
    const auto asked = std::chrono::steady_clock::now();
    running.Signal(SIGTERM);
    EXPECT_TRUE(running.WaitForExit(milliseconds(1000)).has_value())
        << "SIGTERM did not end it within 1 s";
    const auto took = std::chrono::steady_clock::now() - asked;
    RecordProperty("sigterm_ms",
                   static_cast<int>(std::chrono::duration_cast<milliseconds>(took).count()));
  }
  ::setenv("ASAN_OPTIONS", kept_options.c_str(), 1);

  for (const auto& [target, bytes] : targets) {
    EXPECT_EQ(ReadFile("../" + target), bytes) << target << " changed";
  }
  std::set<std::string> in_private;
  for (const auto& entry : fs::directory_iterator("../private")) {
    in_private.insert(entry.path().filename().string());
  }
  std::set<std::string> expected_private;
  for (const auto& [target, bytes] : targets) expected_private.insert(fs::path(target).filename());
  EXPECT_EQ(in_private, expected_private) << "a file was created where the member could not";
  for (const std::string& name : names) {
    EXPECT_EQ(TypeOf(name), planted_types[name]) << name << " was replaced";
  }
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "a temporary file was left: " << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedNames,
    ::testing::Combine(::testing::Values(Planted::Outputs, Planted::JobFile, Planted::Settings,
                                         Planted::PortMap),
                       ::testing::Values(Plant::Link, Plant::DanglingLink, Plant::HardLink,
                                         Plant::Fifo, Plant::Folder),
                       ::testing::Values(Runner::Root, Runner::OtherUser),
                       ::testing::ValuesIn(testing::ProgramsUnderTest())),
    [](const auto& info) {
      return NameOf(std::get<0>(info.param)) + "_" + NameOf(std::get<1>(info.param)) +
             (std::get<2>(info.param) == Runner::Root ? "_as_root_" : "_as_other_user_") +
             std::get<3>(info.param).name;
    });

}  // namespace
}  // namespace tamarind
