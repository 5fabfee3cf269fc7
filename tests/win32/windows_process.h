#pragma once

#include <string>

namespace tamarind::testing {

// Another Windows process that holds a file open for writing (hold_file_open.exe, found beside
// the test program) until it is released or destroyed.
class FileWriterProcess {
 public:
  explicit FileWriterProcess(const std::string& file_name);
  ~FileWriterProcess();
  FileWriterProcess(const FileWriterProcess&) = delete;
  FileWriterProcess& operator=(const FileWriterProcess&) = delete;

  // Lets the process close the file and end, and waits for it.
  void Release();

 private:
  void* process_ = nullptr;
  void* to_child_ = nullptr;  // closing it tells the process to let go
};

}  // namespace tamarind::testing
