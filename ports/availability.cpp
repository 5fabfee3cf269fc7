/*
 * Turns each way a port's probe could end into a short reason, folding in the details the open
 * found in one of four ways: added after a colon, set into a sentence, taken as the whole reason,
 * or ignored. An empty details text always gives a fixed wording, so a caller may pass none.
 */
#include "ports/availability.h"

namespace tamarind {

namespace {

// Adds the details after a colon only when there are any: "host unreachable" with "no address"
// gives "host unreachable: no address".
std::string WithDetails(std::string reason, std::string_view details) {
  if (!details.empty()) reason += ": " + std::string(details);
  return reason;
}

}  // namespace

std::string Describe(Availability availability, std::string_view details) {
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
      return details.empty() ? "held by another program" : "held by " + std::string(details);
    case Availability::PermissionDenied:
      // The details here are a group name, set into advice to join it.
      return details.empty() ? "permission denied"
                             : "permission denied — add the user to the group " +
                                   std::string(details) + " (then log in again)";
    case Availability::SystemConsole:
      return "system console";
    case Availability::PersonalTerminal:
      // When given, the details are the whole reason, so they must read on their own.
      return details.empty() ? "a person's terminal" : std::string(details);
    case Availability::OpenFailed:
      return WithDetails("could not be opened", details);
    case Availability::BadSettings:
      return details.empty() ? "settings not understood" : std::string(details);
    case Availability::SettingNotTaken:
      return WithDetails("setting refused by the device", details);
    case Availability::NotATerminal:
      return "not a terminal device";
    case Availability::SameDevice:
      return details.empty() ? "the same device as another port"
                             : "the same device as " + std::string(details);
    case Availability::Unreachable:
      return WithDetails("host unreachable", details);
    case Availability::ConnectionRefused:
      return WithDetails("connection refused", details);
    case Availability::ServerClosed:
      return details.empty() ? "the server closed the connection"
                             : "the server closed the connection: " + std::string(details);
    case Availability::SettingRefused:
      return WithDetails("setting refused by the server", details);
  }
  // Reached only by a value outside the enumerators, since every case above returns; such a value
  // reads as a failed open.
  return "could not be opened";
}

}  // namespace tamarind
