/*
 * Drives the master side of a pseudo-terminal that plays a serial device: writes wait for room,
 * reads collect output until a count or a deadline, and the destructor removes a lock file that a
 * killed program left behind.
 */
#include "testing/pty_device.h"

#include <poll.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace tamarind::testing {

PtyDevice::~PtyDevice() {
  std::error_code ignored;
  // "/dev/pts/3" gives "/var/lock/LCK..3"; a missing file or a failed removal is ignored.
  std::filesystem::remove("/var/lock/LCK.." + std::filesystem::path(path()).filename().string(),
                          ignored);
}

void PtyDevice::Write(const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Drops what WriteSome took, then waits up to two seconds for room before trying again; no
    // room at all throws.
    rest.remove_prefix(WriteSome(rest));
    if (rest.empty()) return;
    pollfd ready{master_fd(), POLLOUT, 0};
    if (::poll(&ready, 1, 2000) <= 0) throw std::runtime_error("pty master not writable");
  }
}

std::string PtyDevice::Read(std::size_t minimum, std::chrono::milliseconds timeout) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bytes += Drain();
    if (bytes.size() >= minimum) return bytes;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // At the deadline, whatever has arrived is returned, which may be less than `minimum`; a
    // `minimum` of 0 returns after the first Drain.
    if (left.count() <= 0) return bytes;
    pollfd ready{master_fd(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()));
  }
}

void PtyDevice::WaitUntilReadable(std::chrono::milliseconds timeout) {
  // Returns after the timeout with no error when nothing has arrived.
  pollfd ready{slave_fd(), POLLIN, 0};
  ::poll(&ready, 1, static_cast<int>(timeout.count()));
}

}  // namespace tamarind::testing
