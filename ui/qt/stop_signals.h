#pragma once

#include <functional>

class QObject;

namespace tamarind {

// Turns SIGINT, SIGTERM and SIGHUP (the terminal it runs in closing; not when the program was
// started to outlive it, as nohup does, with SIGHUP ignored) into a call of `on_stop` on the
// window's thread, through the event loop, so that the program stops by its normal close sequence.
// The signal handler itself only writes one byte to a pipe. Call once, before the event loop runs;
// `owner` holds the notifier.
void CallOnStopSignals(QObject* owner, std::function<void()> on_stop);

// Output that nobody reads any more (standard error piped to a reader that has gone) must not end
// the program without its close sequence: a write to it then fails and the program goes on. Call
// first, before anything is printed.
void IgnoreBrokenPipes();

}  // namespace tamarind
