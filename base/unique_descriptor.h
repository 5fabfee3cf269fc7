#pragma once

#include <utility>

namespace tamarind {

// Owns one open file descriptor and closes it when it goes; moves, never copies. Every path that
// opens a file, a port or a pseudo-terminal holds what it opened in one, so no return path leaks
// it. -1 when it owns none.
class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  explicit UniqueDescriptor(int fd) : fd_(fd) {}
  ~UniqueDescriptor() { Reset(); }
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.Release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Hands the descriptor over: the caller closes it from now on.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now, if there is one.
  void Reset();

 private:
  int fd_ = -1;
};

}  // namespace tamarind
