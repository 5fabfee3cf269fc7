#include "ports/port_channel.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ports/net/network_address.h"
#include "ports/net/network_port.h"
#include "ports/serial_backend.h"

namespace tamarind {
namespace {

OpenOutcome OpenLocalPort(const std::string& device, const DeviceControl& settings) {
  OpenOutcome opened = serial_backend::OpenDevice(device);
  if (opened.handle.IsNoPort()) return opened;
  // A device that does not take the port's settings is not used at others.
  std::string refused = serial_backend::ApplyDeviceControl(opened.handle, settings);
  if (refused.empty()) return opened;
  serial_backend::CloseDevice(opened.handle);
  return {kNoPort, Availability::SettingNotTaken, std::move(refused)};
}

}  // namespace

std::vector<OpenOutcome> OpenPorts(const PortContext& context, std::span<const PortToOpen> ports) {
  std::vector<OpenOutcome> outcomes(ports.size());
  std::vector<net::NetworkOpenRequest> network;
  std::vector<std::size_t> network_index;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortSettings& settings = ports[i].settings;
    const std::string device = context.map.DevicePath(std::string(ports[i].name));
    // A port whose settings are not understood is not opened at all, nor is its server asked.
    if (device.empty()) {
      outcomes[i] = {kNoPort, Availability::NoDevice, ""};
    } else if (!settings.IsUnderstood()) {
      outcomes[i] = {kNoPort, Availability::BadSettings, ""};
    } else if (net::IsNetworkDevice(device)) {
      network.push_back({device, settings.device_control()});
      network_index.push_back(i);
    } else {
      outcomes[i] = OpenLocalPort(device, settings.device_control());
    }
  }
  if (network.empty()) return outcomes;
  std::vector<OpenOutcome> opened = net::OpenNetworkPorts(network);
  for (std::size_t k = 0; k < opened.size(); ++k) outcomes[network_index[k]] = std::move(opened[k]);
  return outcomes;
}

OpenOutcome OpenPort(const PortContext& context, std::string_view specification) {
  std::string settings_text(specification);
  std::string name;
  CutToken(name, settings_text, ',');
  const PortSettings settings = PortSettings::From(settings_text);
  const PortToOpen port{name, settings};
  return OpenPorts(context, {&port, 1}).front();
}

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
  ReadPorts(handles, buffers, reads, ReadLimit::From(SystemClock()));
}

void ReadPorts(std::span<const PortHandle> handles, std::span<std::string> buffers,
               std::span<PortRead> reads, const ReadLimit& limit) {
  const auto local = [](PortHandle handle) {
    return !handle.IsNoPort() && !net::IsNetworkPort(handle);
  };
  // A step's ports are usually all local: then they go to the backend as they are.
  if (std::all_of(handles.begin(), handles.end(), local)) {
    serial_backend::ReadDevices(handles, buffers, reads, limit);
    return;
  }
  std::vector<PortHandle> local_handles;
  std::vector<std::size_t> local_index;
  // The network ports share one bound for the step, each the time its turn leaves to the rest.
  std::size_t network_left =
      static_cast<std::size_t>(std::count_if(handles.begin(), handles.end(), net::IsNetworkPort));
  const auto network_deadline = std::chrono::steady_clock::now() + net::kReadBound;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (local(handles[i])) {
      local_handles.push_back(handles[i]);
      local_index.push_back(i);
    } else if (net::IsNetworkPort(handles[i])) {
      reads[i] = net::ReadNetworkPort(handles[i], buffers[i],
                                      net::ShareOf(network_deadline, network_left--));
      // The answer's cap holds for a port on another machine too.
      if (buffers[i].size() > limit.kept_bytes) {
        reads[i].dropped += buffers[i].size() - limit.kept_bytes;
        buffers[i].resize(limit.kept_bytes);
        reads[i].count = buffers[i].size();
      }
    } else {
      reads[i] = {};  // no port: nothing is read and its buffer is left alone
    }
  }
  if (local_handles.empty()) return;
  std::vector<std::string> local_buffers(local_handles.size());
  std::vector<PortRead> local_reads(local_handles.size());
  serial_backend::ReadDevices(local_handles, local_buffers, local_reads, limit);
  for (std::size_t k = 0; k < local_index.size(); ++k) {
    buffers[local_index[k]] = std::move(local_buffers[k]);
    reads[local_index[k]] = std::move(local_reads[k]);
  }
}

}  // namespace tamarind
