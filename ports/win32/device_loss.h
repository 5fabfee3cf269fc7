#pragma once

#include <windows.h>

#include <string>

namespace tamarind::serial_backend {

// Whether a comm call (ClearCommError, GetCommState, SetCommTimeouts, WriteFile, ReadFile) that
// failed on an open handle with `error` means the device has gone. Drivers say so in many ways
// (ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED,
// ERROR_OPERATION_ABORTED; Wine ERROR_NOT_READY for a vanished pty), so every failure counts
// except the few that say the call ran out of time or is still under way with the device there.
bool MeansDeviceGone(DWORD error);

// The system's reason for a loss, named by the call that found it:
// "ClearCommError: error 21, The device is not ready."
std::string LossReason(const char* call, DWORD error);

}  // namespace tamarind::serial_backend
