#include "ports/port_channel.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ports/net/network_address.h"
#include "ports/net/network_port.h"
#include "ports/serial_backend.h"

namespace tamarind {
namespace {

OpenOutcome OpenLocalPort(const OpenRequest& request, const DeviceControl& settings);

}  // namespace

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
  return OpenPorts(context, {&specification, 1}).front();
}

std::vector<OpenOutcome> OpenPorts(const PortContext& context,
                                   std::span<const std::string_view> specifications) {
  std::vector<OpenOutcome> outcomes(specifications.size());
  std::vector<net::NetworkOpenRequest> network;
  std::vector<std::size_t> network_index;
  for (std::size_t i = 0; i < specifications.size(); ++i) {
    const OpenRequest request = MakeOpenRequest(context, specifications[i]);
    // A record of this port's own: a setting its text gets wrong is never taken from whichever
    // port opened before it. Such a port is not opened at all, nor is its server asked.
    DeviceControl settings;
    if (request.device.empty()) {
      outcomes[i] = {kNoPort, Availability::NoDevice, ""};
    } else if (!ParseCommDefinition(request.definition, settings)) {
      outcomes[i] = {kNoPort, Availability::BadSettings, ""};
    } else if (net::IsNetworkDevice(request.device)) {
      network.push_back({request.device, settings});
      network_index.push_back(i);
    } else {
      outcomes[i] = OpenLocalPort(request, settings);
    }
  }
  if (network.empty()) return outcomes;
  std::vector<OpenOutcome> opened = net::OpenNetworkPorts(network);
  for (std::size_t k = 0; k < opened.size(); ++k) outcomes[network_index[k]] = std::move(opened[k]);
  return outcomes;
}

namespace {

OpenOutcome OpenLocalPort(const OpenRequest& request, const DeviceControl& settings) {
  OpenOutcome opened = serial_backend::OpenDevice(request.device);
  if (opened.handle.IsNoPort()) return opened;
  serial_backend::ApplyDeviceControl(opened.handle, settings);
  return opened;
}

}  // namespace

PortHandle ClosePort(PortHandle handle) {
  if (net::IsNetworkPort(handle)) {
    net::CloseNetworkPort(handle);
  } else if (!handle.IsNoPort()) {
    serial_backend::CloseDevice(handle);
  }
  return kNoPort;
}

PortHandle ReleaseLostPort(PortHandle handle) {
  if (net::IsNetworkPort(handle)) {
    net::CloseNetworkPort(handle);
  } else if (!handle.IsNoPort()) {
    serial_backend::ReleaseDevice(handle);
  }
  return kNoPort;
}

std::optional<PortLoss> WritePort(PortHandle handle, std::string_view bytes) {
  const PortWrite write{handle, bytes};
  std::vector<PortLoss> lost = WritePorts({&write, 1});
  if (lost.empty()) return std::nullopt;
  return std::move(lost.front());
}

std::vector<PortLoss> WritePorts(std::span<const PortWrite> writes) {
  const auto skipped = [](const PortWrite& write) {
    return write.port.IsNoPort() || write.bytes.empty() || net::IsNetworkPort(write.port);
  };
  const bool any_network = std::any_of(writes.begin(), writes.end(), [](const PortWrite& write) {
    return net::IsNetworkPort(write.port);
  });
  // The network ports take what they can first; the local ports are written and waited for
  // while the rest is on its way; then the network ports that still take bytes are waited for.
  // Each port's bound runs from when it stalled, so the step waits about its slowest bound.
  std::optional<net::NetworkWrites> network;
  if (any_network) network.emplace(writes);
  std::vector<PortLoss> lost;
  if (std::none_of(writes.begin(), writes.end(), skipped)) {
    lost = serial_backend::WriteDevices(writes);
  } else {
    std::vector<PortWrite> kept;
    kept.reserve(writes.size());
    for (const PortWrite& write : writes) {
      if (!skipped(write)) kept.push_back(write);
    }
    if (!kept.empty()) lost = serial_backend::WriteDevices(kept);
  }
  if (!network) return lost;
  std::vector<PortLoss> dropped = network->Finish();
  if (dropped.empty()) return lost;
  // The losses of both kinds in the order the ports were given.
  lost.insert(lost.end(), std::make_move_iterator(dropped.begin()),
              std::make_move_iterator(dropped.end()));
  const auto position = [writes](const PortLoss& loss) {
    return std::find_if(writes.begin(), writes.end(),
                        [&loss](const PortWrite& write) { return write.port == loss.port; }) -
           writes.begin();
  };
  std::stable_sort(lost.begin(), lost.end(), [&position](const PortLoss& a, const PortLoss& b) {
    return position(a) < position(b);
  });
  return lost;
}

PortRead ReadPort(PortHandle handle, std::string& buffer) {
  PortRead read;
  ReadPorts({&handle, 1}, {&buffer, 1}, {&read, 1});
  return read;
}

void ReadPorts(std::span<const PortHandle> handles, std::span<std::string> buffers,
               std::span<PortRead> reads) {
  const auto local = [](PortHandle handle) {
    return !handle.IsNoPort() && !net::IsNetworkPort(handle);
  };
  // A step's ports are usually all local: then they go to the backend as they are.
  if (std::all_of(handles.begin(), handles.end(), local)) {
    serial_backend::ReadDevices(handles, buffers, reads);
    return;
  }
  std::vector<PortHandle> local_handles;
  std::vector<std::size_t> local_index;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (local(handles[i])) {
      local_handles.push_back(handles[i]);
      local_index.push_back(i);
    } else if (net::IsNetworkPort(handles[i])) {
      reads[i] = net::ReadNetworkPort(handles[i], buffers[i]);
    } else {
      reads[i] = {};  // no port: nothing is read and its buffer is left alone
    }
  }
  if (local_handles.empty()) return;
  std::vector<std::string> local_buffers(local_handles.size());
  std::vector<PortRead> local_reads(local_handles.size());
  serial_backend::ReadDevices(local_handles, local_buffers, local_reads);
  for (std::size_t k = 0; k < local_index.size(); ++k) {
    buffers[local_index[k]] = std::move(local_buffers[k]);
    reads[local_index[k]] = std::move(local_reads[k]);
  }
}

}  // namespace tamarind
