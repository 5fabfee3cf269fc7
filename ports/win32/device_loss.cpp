#include "ports/win32/device_loss.h"

namespace tamarind::serial_backend {

bool MeansDeviceGone(DWORD error) {
  switch (error) {
    case ERROR_SEM_TIMEOUT:      // some drivers fail a write that reached its time-out so
    case ERROR_COUNTER_TIMEOUT:  // a time-out counted by the driver
    case WAIT_TIMEOUT:
    case ERROR_IO_PENDING:  // still under way, not failed
      return false;
    default:
      return true;
  }
}

std::string LossReason(const char* call, DWORD error) {
  std::string reason = std::string(call) + ": error " + std::to_string(error);
  char text[512] = {};
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // In English where the system has it, as the other lines on the standard error are.
  DWORD length = FormatMessageA(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                text, sizeof text, nullptr);
  if (length == 0) length = FormatMessageA(flags, nullptr, error, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
    --length;
  }
  if (length > 0) reason += ", " + std::string(text, length);
  return reason;
}

}  // namespace tamarind::serial_backend
