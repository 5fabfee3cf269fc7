#include "ports/availability.h"

namespace tamarind {

std::string Describe(Availability availability, std::string_view detail) {
  switch (availability) {
    case Availability::NotProbed:
      return "not probed";
    case Availability::Available:
      return "available";
    case Availability::NoDevice:
      return "no device in the port map";
    case Availability::Absent:
      return "device not found";
    case Availability::HeldByOther:
      return detail.empty() ? "held by another program" : "held by " + std::string(detail);
    case Availability::PermissionDenied:
      return "permission denied";
    case Availability::SystemConsole:
      return "system console";
    case Availability::OpenFailed:
      return "could not be opened";
    case Availability::BadSettings:
      return detail.empty() ? "settings not understood" : std::string(detail);
  }
  return "could not be opened";
}

}  // namespace tamarind
