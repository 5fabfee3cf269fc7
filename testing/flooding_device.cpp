/*
 * Runs a writer thread that pushes a known sequence of bytes into the pty's device side, so that a
 * test can compare what the program kept with what went out. Flood stops any earlier writer, then
 * resets the shared atomics; Write fills chunks from FloodBytes and moves written_ forward as the
 * pty takes bytes. The Wait methods poll that state, or the program's side, from the test's
 * thread. The thread captures this, so the destructor stops it first.
 */
#include "testing/flooding_device.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>

namespace tamarind::testing {

FloodingDevice::~FloodingDevice() {
  Stop();
}

std::string FloodingDevice::FloodBytes(std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = offset + i;
    // Byte 4095 is (4095 + 0) % 256 = 255 and byte 4096 is (4096 + 1) % 256 = 1, not 0, so a block
    // of 4096 that went missing leaves the values out of step.
    bytes[i] = static_cast<char>((at + at / 4096) % 256);
  }
  return bytes;
}

void FloodingDevice::Flood(std::uint64_t total) {
  // The earlier writer is joined before a new one is assigned; assigning over a joinable
  // std::thread would end the program.
  Stop();
  stop_ = false;
  finished_ = false;
  written_ = 0;
  writer_ = std::thread([this, total] { Write(total); });
}

void FloodingDevice::Stop() {
  stop_ = true;
  if (writer_.joinable()) writer_.join();
}

bool FloodingDevice::WaitUntilWritten() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return finished_;
}

bool FloodingDevice::WaitUntilFull() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int waiting = 0;
  // FIONREAD on the slave gives how many bytes wait for the program; a failing ioctl also ends the
  // loop.
  while (::ioctl(slave_fd(), FIONREAD, &waiting) == 0 && waiting < 4095) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return waiting >= 4095;
}

void FloodingDevice::Write(std::uint64_t total) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::uint64_t offset = 0;
  std::string chunk;
  while (!stop_ && (total == 0 || offset < total)) {
    std::size_t count = kChunk;
    // The last chunk is cut to what is left: with total 100000 and offset 65536, count is 34464.
    if (total != 0 && total - offset < count) count = static_cast<std::size_t>(total - offset);
    chunk = FloodBytes(offset, count);
    std::string_view rest = chunk;
    while (!rest.empty() && !stop_) {
      // WriteSome can take fewer bytes than offered when the pty is full; offset and written_ move
      // only by what it took.
      const std::size_t taken = WriteSome(rest);
      rest.remove_prefix(taken);
      offset += taken;
      written_ = offset;
      if (rest.empty()) break;
      // Waits up to 50 ms for room rather than spinning, and still sees stop_ at least that often.
      pollfd ready{master_fd(), POLLOUT, 0};
      ::poll(&ready, 1, 50);
    }
  }
  // Set after a Stop as well as after the last byte, so WaitUntilWritten also returns true for a
  // flood that was stopped.
  finished_ = true;
}

}  // namespace tamarind::testing
