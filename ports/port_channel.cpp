#include "ports/port_channel.h"

#include <algorithm>
#include <vector>

#include "ports/serial_backend.h"

namespace tamarind {

void CutToken(std::string& token, std::string& text, char separator) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == separator) {
      token = text.substr(0, i);
      text.erase(0, i + 1);
      return;
    }
    // A control byte, or any byte from 0x80 up (negative as a signed char), ends the whole text.
    if (static_cast<signed char>(text[i]) < 32) {
      text.resize(i);
      break;
    }
  }
  token = text;
  text.clear();
}

OpenRequest MakeOpenRequest(const PortContext& context, std::string_view specification) {
  std::string work(specification);
  OpenRequest request;
  CutToken(request.port_name, work, ',');
  request.device = context.map.DevicePath(request.port_name);

  std::string token;
  request.definition = request.port_name + ":Baud=";
  CutToken(token, work, ',');
  request.definition += token + " Parity=";
  CutToken(token, work, ',');
  request.definition += token + " Data=";
  // Only the first character of the data-bits field counts.
  if (!work.empty()) request.definition += work.front();
  request.definition += " Stop=1";
  return request;
}

std::string SettingsProblem(std::string_view settings) {
  const PortContext no_map;
  return CommDefinitionProblem(MakeOpenRequest(no_map, "COM1," + std::string(settings)).definition);
}

OpenOutcome OpenPort(const PortContext& context, std::string_view specification) {
  const OpenRequest request = MakeOpenRequest(context, specification);
  if (request.device.empty()) return {kNoPort, Availability::NoDevice, ""};
  // A record of this port's own: a setting its text gets wrong is never taken from whichever port
  // opened before it. Such a port is not opened at all.
  DeviceControl settings;
  if (!ParseCommDefinition(request.definition, settings)) {
    return {kNoPort, Availability::BadSettings, ""};
  }
  OpenOutcome opened = serial_backend::OpenDevice(request.device);
  if (opened.handle.IsNoPort()) return opened;
  serial_backend::ApplyDeviceControl(opened.handle, settings);
  return opened;
}

PortHandle ClosePort(PortHandle handle) {
  if (!handle.IsNoPort()) serial_backend::CloseDevice(handle);
  return kNoPort;
}

void WritePort(PortHandle handle, std::string_view bytes) {
  const PortWrite write{handle, bytes};
  WritePorts({&write, 1});
}

void WritePorts(std::span<const PortWrite> writes) {
  const auto skipped = [](const PortWrite& write) {
    return write.port.IsNoPort() || write.bytes.empty();
  };
  if (std::none_of(writes.begin(), writes.end(), skipped)) {
    serial_backend::WriteDevices(writes);
    return;
  }
  std::vector<PortWrite> kept;
  kept.reserve(writes.size());
  for (const PortWrite& write : writes) {
    if (!skipped(write)) kept.push_back(write);
  }
  if (!kept.empty()) serial_backend::WriteDevices(kept);
}

std::size_t ReadPort(PortHandle handle, std::string& buffer) {
  if (handle.IsNoPort()) return 0;
  return serial_backend::ReadDevice(handle, buffer);
}

}  // namespace tamarind
