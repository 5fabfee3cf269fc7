#pragma once

#include <string>

namespace tamarind::serial_backend {

// Whether a failed read, write or ioctl with error `error` means the device has gone (unplugged,
// re-enumerated, its other side closed) rather than a passing or local fault: EIO, ENXIO, ENODEV.
// EAGAIN, EINTR and the rest leave the port as it is.
bool MeansDeviceGone(int error);

// The system's reason for a loss, named by the call that found it and locale-independent:
// "write: Input/output error (EIO)".
std::string LossReason(const char* call, int error);

}  // namespace tamarind::serial_backend
