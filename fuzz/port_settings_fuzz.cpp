// Reads arbitrary texts as a port's settings line. Whatever the text, it is kept as typed, either
// it is understood and gives settings a port can take, or it says what is wrong and gives none;
// understood settings written back as a settings line read to themselves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ports/port_settings.h"

namespace {

using tamarind::DeviceControl;
using tamarind::PortSettings;
using tamarind::StopBits;

void CheckSettable(const DeviceControl& record) {
  if (record.baud_rate == 0) std::abort();
  if (record.data_bits < 5 || record.data_bits > 8) std::abort();
  if (record.stop_bits != StopBits::One) std::abort();
}

// The problem names the setting it is about.
void CheckProblem(const std::string& problem) {
  for (const char* setting : {"baud rate", "parity", "data bits"}) {
    if (problem == std::string("no ") + setting) return;
    if (problem.starts_with(std::string(setting) + " \"")) return;
  }
  std::abort();
}

std::string LineOf(const DeviceControl& record) {
  constexpr const char* kParity[] = {"N", "E", "O", "M", "S"};
  return std::to_string(record.baud_rate) + "," + kParity[static_cast<int>(record.parity)] + "," +
         std::to_string(record.data_bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const PortSettings settings = PortSettings::From(text);
  if (settings.text() != text) std::abort();
  if (!settings.IsUnderstood()) {
    CheckProblem(settings.problem());
    if (!(settings.device_control() == DeviceControl{})) std::abort();
    return 0;
  }
  CheckSettable(settings.device_control());
  const PortSettings written_back = PortSettings::From(LineOf(settings.device_control()));
  if (!written_back.IsUnderstood()) std::abort();
  if (!(written_back.device_control() == settings.device_control())) std::abort();
  return 0;
}
