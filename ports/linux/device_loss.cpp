#include "ports/linux/device_loss.h"

#include <cerrno>
#include <cstring>

namespace tamarind::serial_backend {

bool MeansDeviceGone(int error) {
  switch (error) {
    case EIO:     // a hung-up terminal, a pty whose other side closed, a USB adapter pulled out
    case ENXIO:   // no such device or address: the device behind the node is no more
    case ENODEV:  // the driver has let go of the device
      return true;
    default:
      return false;
  }
}

std::string LossReason(const char* call, int error) {
  // The descriptions and names glibc keeps, not strerror's: the same words whatever the locale.
  const char* description = ::strerrordesc_np(error);
  const char* name = ::strerrorname_np(error);
  std::string reason = std::string(call) + ": ";
  reason += description != nullptr ? description : "error " + std::to_string(error);
  if (name != nullptr) reason += std::string(" (") + name + ")";
  return reason;
}

}  // namespace tamarind::serial_backend
