/*
 * Turns stop signals into a call on the event loop through a pipe: the handler writes one byte to
 * the write end, and a QSocketNotifier on the read end wakes the loop, which drains the pipe and
 * calls on_stop.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "ui/qt/stop_signals.h"

namespace tamarind {
namespace {

int stop_pipe[2] = {-1, -1};

// Only async-signal-safe calls here: one non-blocking write, errno kept.
void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  const char byte = static_cast<char>(signal_number);
  // Non-blocking, so a full pipe makes the write fail instead of hanging the handler; unread bytes
  // already wake the notifier.
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

void CallOnStopSignals(QObject* owner, std::function<void()> on_stop) {
  if (::pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("tamarind: no pipe for SIGINT/SIGTERM");
    return;
  }
  auto* notifier = new QSocketNotifier(stop_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [on_stop = std::move(on_stop)] {
    char bytes[64];
    // Draining every byte keeps the notifier from firing again for signals already answered.
    while (::read(stop_pipe[0], bytes, sizeof bytes) > 0) {
    }
    on_stop();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  struct sigaction hangup {};
  // A SIGHUP already ignored stays ignored.
  if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
    ::sigaction(SIGHUP, &action, nullptr);
  }
}

void IgnoreBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tamarind
