/*
 * Starts hold_file_open.exe from the test program's own folder, with the file name as its
 * argument, connected by two anonymous pipes, and blocks until the child writes something back, so
 * the file is held before the constructor returns. The child reads its standard input from a pipe
 * whose write end is kept in to_child_. Release closes that end, waits up to ten seconds for the
 * process to end, and terminates it otherwise. Release runs from the destructor and after a failed
 * handshake, and it clears each handle, so a second call does nothing.
 */
#include "tests/win32/windows_process.h"

#include <windows.h>

#include <stdexcept>

namespace tamarind::testing {
namespace {

// Puts name after the running executable's folder, the text up to and including its last slash or
// backslash: "C:\t\run.exe" gives "C:\t\" + name. With no separator, npos + 1 wraps to 0 and name
// comes back alone.
std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

}  // namespace

FileWriterProcess::FileWriterProcess(const std::string& file_name) {
  // The pipe handles start inheritable so that CreateProcessA, called with bInheritHandles TRUE,
  // can hand the child its ends.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  HANDLE from_child = nullptr;
  if (!CreatePipe(&child_input, &to_child_, &inherited, 0) ||
      !CreatePipe(&from_child, &child_output, &inherited, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The parent's ends stop being inheritable; otherwise the child would hold its own copy of
  // to_child_, and closing ours in Release would never end its input.
  SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  // The child's error output goes to the test program's own.
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string command = "\"";
  command += BesideThisProgram("hold_file_open.exe");
  command += "\" \"";
  command += file_name;
  command += "\"";
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &started);
  // The parent's copies of the child's ends are closed whether or not the start worked; if the
  // child's output end stayed open here, ReadFile would not see the pipe end when the child exits
  // without writing.
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (!created) {
    CloseHandle(from_child);
    throw std::runtime_error("cannot start " + command);
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;

  // The file is held once the process says so.
  char ready[6];
  DWORD count = 0;
  // Blocks until the child writes or its end of the pipe closes; any byte counts as ready, and
  // what it says is not looked at.
  const BOOL said = ReadFile(from_child, ready, sizeof ready, &count, nullptr);
  CloseHandle(from_child);
  if (!said || count == 0) {
    // The destructor does not run for a constructor that throws, so the pipe and the process are
    // released here first.
    Release();
    throw std::runtime_error("hold_file_open.exe did not take " + file_name);
  }
}

FileWriterProcess::~FileWriterProcess() {
  Release();
}

void FileWriterProcess::Release() {
  if (to_child_ != nullptr) {
    CloseHandle(to_child_);
    to_child_ = nullptr;
  }
  if (process_ != nullptr) {
    // A ten-second grace after the input closes, then the process is ended with exit code 1, and
    // the second wait makes sure it is gone before the handle is closed.
    if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
  }
}

}  // namespace tamarind::testing
