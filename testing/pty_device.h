#pragma once

#include <chrono>
#include <string>

#include "devsim/pty_pair.h"

namespace tamarind::testing {

// A pseudo-terminal that plays a serial device for a test: the program opens `path()`, the test
// reads and writes the master side, and may wait for the bytes to get through.
class PtyDevice : public devsim::PtyPair {
 public:
  PtyDevice() = default;
  // A program killed while it had this device open leaves its lock file in the system's lock
  // folder; the device takes it away when it goes, so that the next pseudo-terminal of the same
  // number is not found locked by a file that an ordinary user may not remove.
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // Sends all of `bytes` to the program, as the device answering.
  void Write(const std::string& bytes);

  // What the program has written so far, waiting up to `timeout` for at least `minimum` bytes.
  std::string Read(std::size_t minimum = 1,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

  // Waits until bytes written by Write are waiting on the slave side, where the program reads
  // (a pty delivers them a moment later).
  void WaitUntilReadable(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
};

}  // namespace tamarind::testing
