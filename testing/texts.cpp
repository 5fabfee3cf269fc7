#include "testing/texts.h"

namespace tamarind::testing {

std::string SettingsText(std::string_view interval, std::string_view repeat,
                         std::string_view port_line) {
  std::string text;
  for (int port = 1; port <= kPortCount; ++port) {
    text += port_line;
    text += "\r\n";
  }
  text += interval;
  text += "\r\n";
  text += repeat;
  text += "\r\n";
  return text;
}

std::string MendedPortLine(const LineList& damaged, std::size_t k) {
  return k < damaged.Count() ? damaged.WholeLine(k) : std::string(kDefaultPortSettings);
}

}  // namespace tamarind::testing
