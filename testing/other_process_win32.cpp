// The Windows side of the other processes the tests use: the file writer only, a program of its
// own (tamarind-file-writer.exe beside the test program) since Windows cannot fork. Its pipes
// are kept as C run-time descriptors, its process by its id.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "testing/other_process.h"

namespace tamarind::testing {
namespace {

// Keeps the folder of the running program, up to and including its last slash or backslash, and
// appends `name`: "C:\tests\run.exe" with "w.exe" gives "C:\tests\w.exe". With no separator,
// find_last_of gives npos, npos + 1 wraps to 0, and only `name` is left.
std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string program(path, length);
  return program.substr(0, program.find_last_of("\\/") + 1) + name;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A return of 0 counts as failure, like -1, so the loop cannot spin on a pipe that takes
    // nothing; a short write only moves on by what was taken.
    const int written = ::_write(fd, bytes, static_cast<unsigned>(size));
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const int count = ::_read(fd, bytes, static_cast<unsigned>(size));
    // A return of 0 is end of file: the other side closed its end, for example a writer that ended
    // before it replied.
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// Binary mode, so the CRT puts no line-end translation into the length and byte stream; once
// wrapped, the handle belongs to the descriptor and _close closes it.
int Descriptor(HANDLE pipe_end) {
  return ::_open_osfhandle(reinterpret_cast<std::intptr_t>(pipe_end), _O_BINARY);
}

}  // namespace

FileWriterProcess::FileWriterProcess(const std::string& file_name) {
  // Both pipes are made inheritable, and the parent's own ends are taken off the list below, so
  // the child inherits only its stdin and stdout.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE to_child = nullptr;
  HANDLE from_child = nullptr;
  HANDLE child_output = nullptr;
  if (!CreatePipe(&child_input, &to_child, &inherited, 0) ||
      !CreatePipe(&from_child, &child_output, &inherited, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // Were the child to inherit `to_child`, it would hold its own input open, and closing
  // `commands_` in Release would never end it.
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  commands_ = Descriptor(to_child);
  replies_ = Descriptor(from_child);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string command = "\"";
  command += BesideThisProgram("tamarind-file-writer.exe");
  command += "\" \"";
  command += file_name;
  command += "\"";
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &started);
  // The parent closes its copies of the child's ends; otherwise its own copy of `child_output`
  // would keep the pipe open, and ReadAll would block instead of seeing end of file when the
  // writer exits.
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (!created) {
    // `pid_` is still -1, so Release only closes both descriptors.
    Release();
    throw std::runtime_error("cannot start " + command);
  }
  CloseHandle(started.hThread);
  // Neither handle is kept; Release opens the process again by its id.
  CloseHandle(started.hProcess);
  pid_ = static_cast<pid_t>(started.dwProcessId);

  char reply = 0;
  // The writer answers 'y' once the file is open; any other byte, or the pipe closing first, is a
  // failure, and Release waits for the process before the throw.
  if (!ReadAll(replies_, &reply, 1) || reply != 'y') {
    Release();
    throw std::runtime_error("the writer could not open " + file_name);
  }
}

FileWriterProcess::~FileWriterProcess() {
  Release();
}

void FileWriterProcess::Write(const std::string& bytes) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  char reply = 0;
  // The protocol is a four-byte length in this machine's byte order, then the bytes, then a 'w'
  // once they are written: "abc" goes as 3, then 'a', 'b', 'c'.
  if (!WriteAll(commands_, &size, sizeof size) || !WriteAll(commands_, bytes.data(), size) ||
      !ReadAll(replies_, &reply, 1) || reply != 'w') {
    throw std::runtime_error("the writer could not write");
  }
}

void FileWriterProcess::Release() {
  // The writer ends when its input closes; one that does not is stopped.
  if (commands_ >= 0) ::_close(commands_);
  if (replies_ >= 0) ::_close(replies_);
  commands_ = replies_ = -1;
  // `pid_` is cleared before the wait, so a second call, such as the destructor after an explicit
  // Release, only finds -1 and returns.
  if (pid_ <= 0) return;
  const HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_));
  pid_ = -1;
  if (process == nullptr) return;
  // Ten seconds for the writer to see its input close and end; after that it is terminated with
  // code 1, and the second wait lasts until it is really gone.
  if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

}  // namespace tamarind::testing
