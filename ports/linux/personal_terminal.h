#pragma once

#include <sys/types.h>

#include <string>

// Terminals that belong to a person, never to a serial device: a job written to one would land on
// someone's screen, their typing in the receive log, and the terminal would be left raw. Decided
// from device numbers and /proc alone, without opening the device.
namespace tamarind::serial_backend {

// Why the character device `device_number` is a person's terminal ("the terminal of a login
// session (bash, pid 812)"): /dev/tty, a virtual console, this program's own controlling
// terminal, or the controlling terminal of any running session this user may see; "" for any
// other device (a pseudo-terminal that no session has taken, a USB adapter, a UART).
std::string PersonalTerminal(dev_t device_number);

// A device as checked by its path (links followed), before it is opened.
struct TerminalCheck {
  dev_t device_number = 0;  // 0 when the path names no character device
  std::string refusal;      // why it is a person's terminal; "" when it is none
};
TerminalCheck CheckForPersonalTerminal(const std::string& device);

// Whether `descriptor` is open on the device that `check` looked at: a link switched between the
// check and the open would otherwise lead to a terminal that was never checked.
bool OpenedWhatWasChecked(int descriptor, const TerminalCheck& check);

}  // namespace tamarind::serial_backend
