#pragma once

#include <string>
#include <string_view>

namespace tamarind {

// Whether a port could be opened when the ports were probed at start-up, and if not, why.
// Decided once per run and never revised.
enum class Availability {
  NotProbed,         // the probe has not run (or was skipped): unavailable
  Available,         // opened and closed again by the probe
  NoDevice,          // the port map gives this port no device
  Absent,            // the device does not exist
  HeldByOther,       // another program (or another handle of ours) has it open
  PermissionDenied,  // the device exists but may not be opened by this user
  SystemConsole,     // the device is an active system console, which is never opened
  PersonalTerminal,  // a person's terminal (a virtual console, a login session's), never opened
  OpenFailed,        // any other reason the open failed
  BadSettings,       // its settings text is not understood, so it is never opened
  SettingNotTaken,   // the device opened but did not take the port's settings (a rate its UART
                     // cannot do), so it is not used at others
  NotATerminal,      // the map leads to a file or other node that is no terminal device
  SameDevice,        // an earlier port of the map leads to the same device (the details name it)
  // A port on another machine (the details say more):
  Unreachable,        // the host did not answer in time, cannot be reached, or has no address
  ConnectionRefused,  // the host answered, but nothing serves that TCP port
  ServerClosed,       // the server closed the connection at once: it could not open its device
  SettingRefused,     // the server set another value than asked, answered not at all, or does
                      // no port control
};

inline bool IsAvailable(Availability availability) {
  return availability == Availability::Available;
}

// A short English reason for the window's tooltip and standard error ("held by another program"),
// with the details the open found: who holds a port held by another program ("ModemManager (pid
// 812)"), the group to join for a device the user may not open ("dialout"), the words of a server
// that closed, which setting a server refused.
std::string Describe(Availability availability, std::string_view details = {});

}  // namespace tamarind
