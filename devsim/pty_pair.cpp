/*
 * Wraps openpty: the constructor makes a raw 38400-baud pair and makes the master non-blocking,
 * which lets Drain and WriteSome stop at EAGAIN instead of waiting.
 */
#include "devsim/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tamarind::devsim {

PtyPair::PtyPair() {
  char name[256] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B38400);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  // From here both descriptors belong to the pair and close with it.
  master_ = UniqueDescriptor(master);
  slave_ = UniqueDescriptor(slave);
  path_ = name;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

std::string PtyPair::Drain() {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    // The loop ends on a zero count or on any failure other than an interrupt, keeping what was
    // read so far.
    const ssize_t count = ::read(master_.get(), chunk, sizeof chunk);
    if (count > 0) {
      bytes.append(chunk, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;  // EAGAIN: nothing more now
    }
  }
}

std::size_t PtyPair::WriteSome(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each write starts at the first byte not yet taken, so a partial write just loops for the
    // rest.
    const ssize_t written = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EAGAIN: the program's input queue is full; the rest waits for the next round
    }
  }
  return done;
}

}  // namespace tamarind::devsim
