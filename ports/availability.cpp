#include "ports/availability.h"

namespace tamarind {

std::string Describe(Availability availability, std::string_view holder, std::string_view group) {
  switch (availability) {
    case Availability::NotProbed:
      return "not probed";
    case Availability::Available:
      return "available";
    case Availability::NoDevice:
      return "no device in the port map";
    case Availability::Absent:
      return "no such device";
    case Availability::HeldByOther:
      return holder.empty() ? "held by another program" : "held by " + std::string(holder);
    case Availability::PermissionDenied:
      if (group.empty()) return "permission denied";
      return "permission denied — add the user to the group " + std::string(group) +
             " (then log in again)";
    case Availability::SystemConsole:
      return "system console";
    case Availability::OpenFailed:
      return "could not be opened";
  }
  return "could not be opened";
}

}  // namespace tamarind
