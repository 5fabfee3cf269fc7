#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/model.h"

namespace tamarind {

// The texts the window shows, made without the toolkit so that they can be tested headless. All
// results are UTF-8 for display only; nothing here is ever written back to a file or a port.

// Job lines, records and settings are bytes. For display, every valid UTF-8 sequence is taken as
// such and every other byte as the Latin-1 character of the same value, so no byte is hidden.
std::string DisplayText(std::string_view bytes);

// The error box's text: the message, with "." added when its last character sorts above ".".
std::string ErrorBoxText(std::string_view message);

// A name label's tooltip: which device the port maps to and, when it is unavailable, why
// ("COM3 → /dev/ttyUSB0: held by another program"); while its device is lost, since when and why
// ("COM3 → /dev/ttyUSB0: lost at step 4, pass 1: write: Input/output error (EIO)").
std::string PortToolTip(const PortSlot& slot);

// A port lost or back, as said on standard error and in the problems: "COM2 lost at step 4,
// pass 1: write: Input/output error (EIO)", "COM2 back at step 9, pass 1".
std::string PortEventText(const PortEvent& event);

// What the ports lost in the job came to, for its end: "job ended with 2 ports lost: COM2 for
// 5 steps, COM7 for 12 steps (not back)"; empty when no port was lost.
std::string JobLossesText(const PortSlots& ports);

// When a job has ended: for each port that could not take some of its checked lines, one line
// with how many and why ("COM1: 3 checked lines not sent (held by sleep (pid 825))"); "" when
// every checked line went out or was lost with its device.
std::string CheckedLinesNotSentText(const PortSlots& ports);

// What standard error says of a port that has a device: the device and whether it can be used,
// or why not ("COM1 (/dev/ttyUSB7): no such device"); empty for a port without a device, which
// is not worth a line.
std::string PortStateLine(const PortSlot& slot);

// What went wrong with the settings file: that it could not be read yet (the start-up waits for
// it), that it holds a NUL byte; one a line, empty when nothing did.
std::string SettingsProblems(const Model& model);

// Why the job file of the last completed job could not be emptied, or that its writer still held
// it open so that it is emptied later; empty when it was emptied.
std::string JobFileNotEmptiedText(const Model& model);

// "TxData.txt: a link owned by another user (uid 1002), not followed; no job is taken from it
// while it is so" while what is under the job file's name is refused; "" otherwise.
std::string JobFileRefusedText(const Model& model);

// That the job file is too large to be run, and so is not read; empty when it is not.
std::string JobFileTooLargeText(const Model& model);

// A count of bytes as a person reads it: "812 bytes", "4.2 MB", "340 MB" (decimal megabytes).
std::string ByteCountText(std::uint64_t bytes);

// The notices of the running or last job: its lines longer than a line is read, each port's first
// answer that passed the cap on what is kept of an answer, and, once it completed, that none of
// its lines reached a device; one a line, empty when there is none.
std::string JobNotices(const Model& model);

// The port map's problems: that it could not be read, or its ignored lines, one a line; empty
// when there is none.
std::string PortMapProblems(const PortMap& map);

// Problems that are silent in behaviour but must not go unseen: ignored lines of the port map, the
// ports whose device is lost, the settings file's problems, why the receive log is failing, a job
// file that could not be emptied, the job's notices, and the job's expectation lines that were
// left out and a verdict file that could not be written, one a line; empty when there is none.
std::string ProblemSummary(const Model& model);

}  // namespace tamarind
