#pragma once

#include <string>
#include <string_view>

#include "base/unique_descriptor.h"

namespace tamarind::devsim {

// One pseudo-terminal playing a serial device: the program opens `path()` (the slave side); the
// device side reads and writes the master side, never blocking. The slave side stays open here
// for the pair's whole life, so the device survives the program's opens and closes, keeps its
// line settings between them and never reports a hang-up. Raw at 38400 baud from the start, so
// the line discipline neither echoes nor edits. The simulator's devices and the tests' are these.
class PtyPair {
 public:
  // Throws std::system_error when no pseudo-terminal can be made.
  PtyPair();

  const std::string& path() const { return path_; }
  int master_fd() const { return master_.get(); }
  int slave_fd() const { return slave_.get(); }

  // Everything the program has written so far, without waiting for more; "" when nothing waits.
  std::string Drain();
  // Writes as much of `bytes` as the pty takes now and returns how many bytes that was.
  std::size_t WriteSome(std::string_view bytes);

  // The device goes away, as an unplugged adapter does: the master side is closed.
  void Vanish() { master_.Reset(); }

 private:
  UniqueDescriptor master_;
  UniqueDescriptor slave_;
  std::string path_;
};

}  // namespace tamarind::devsim
