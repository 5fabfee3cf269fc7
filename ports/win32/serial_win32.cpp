// The serial backend for Windows: the comm functions of kernel32, synchronous handles.
#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ports/serial_backend.h"
#include "ports/win32/dcb_translation.h"
#include "ports/win32/device_loss.h"
#include "ports/write_wait.h"

namespace tamarind::serial_backend {
namespace {

// The queue sizes every open asks the driver for.
constexpr DWORD kQueueBytes = 2048;

HANDLE Handle(PortHandle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

Availability WhyOpenFailed(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      return Availability::Absent;
    // A comm port opened elsewhere refuses a second open with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return Availability::HeldByOther;
    default:
      return Availability::OpenFailed;
  }
}

// Windows does not say which program holds a port: the outcome names none.
OpenOutcome Refused(Availability why) {
  return {kNoPort, why, ""};
}

// Reads return at once with what is waiting; a write waits at most `write_limit_ms`.
bool SetTimeouts(HANDLE port, DWORD write_limit_ms) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = write_limit_ms;
  return SetCommTimeouts(port, &timeouts) != FALSE;
}

bool ReadState(HANDLE port, DCB& dcb) {
  dcb = DCB{};
  dcb.DCBlength = sizeof(DCB);
  return GetCommState(port, &dcb) != FALSE;
}

// The loss of `handle`'s device that the comm call `call` just failed with; none when its error
// says the device is still there.
std::optional<PortLoss> LossAfter(PortHandle handle, const char* call) {
  const DWORD error = GetLastError();
  if (!MeansDeviceGone(error)) return std::nullopt;
  return PortLoss{handle, LossReason(call, error)};
}

// One port's write: a synchronous WriteFile whose total time-out is the port's bound.
std::optional<PortLoss> WriteWithinBound(PortHandle handle, std::string_view bytes) {
  const HANDLE port = Handle(handle);
  // A port whose state or time-outs cannot be read or set has vanished: an unbounded write
  // could wait for ever, so nothing is written.
  DCB dcb;
  if (!ReadState(port, dcb)) return LossAfter(handle, "GetCommState");
  const auto limit = WriteWaitLimit(bytes.size(), BaudRateOf(dcb), BitsPerCharacter(dcb));
  const DWORD limit_ms =
      limit.count() >= MAXDWORD ? MAXDWORD - 1 : static_cast<DWORD>(limit.count());
  if (!SetTimeouts(port, limit_ms)) return LossAfter(handle, "SetCommTimeouts");

  // One synchronous write within the limit; what it has not taken by then is given up.
  while (!bytes.empty()) {
    const DWORD asked = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(port, bytes.data(), asked, &written, nullptr)) {
      return LossAfter(handle, "WriteFile");
    }
    if (written < asked) return std::nullopt;
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

}  // namespace

OpenOutcome OpenDevice(const std::string& device) {
  const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE) return Refused(WhyOpenFailed(GetLastError()));
  // Only a comm device, one whose comm state can be read, is a serial port: anything else that
  // opened under the name (a file, NUL, a device Wine finds nothing behind) is closed untouched.
  DCB dcb;
  if (!ReadState(port, dcb)) {
    CloseHandle(port);
    return Refused(Availability::OpenFailed);
  }
  SetupComm(port, kQueueBytes, kQueueBytes);
  SetCommMask(port, EV_ERR);
  // Until the first write sets its own limit, a write gets the margin alone.
  SetTimeouts(port, static_cast<DWORD>(WriteWaitLimit(0, 0, 10).count()));
  return {PortHandle{reinterpret_cast<std::intptr_t>(port)}, Availability::Available, ""};
}

// The comm driver refuses what it cannot do; as Windows programs do, the port keeps its state.
std::string ApplyDeviceControl(PortHandle handle, const DeviceControl& record) {
  const HANDLE port = Handle(handle);
  DCB current;
  if (!ReadState(port, current)) return "";
  DCB wanted = ToDcb(record, current);
  SetCommState(port, &wanted);
  return "";
}

void CloseDevice(PortHandle handle) {
  const HANDLE port = Handle(handle);
  EscapeCommFunction(port, CLRDTR);
  EscapeCommFunction(port, CLRRTS);
  CloseHandle(port);
}

// Windows keeps no lock file and no exclusive mode beyond the handle: closing it is all.
void ReleaseDevice(PortHandle handle) {
  CloseHandle(Handle(handle));
}

// Synchronous handles write one port at a time, each within its own bound: a step whose ports
// all stall waits for the sum of their bounds here, where overlapped writes would wait for one.
std::vector<PortLoss> WriteDevices(std::span<const PortWrite> writes) {
  std::vector<PortLoss> lost;
  for (const PortWrite& write : writes) {
    if (std::optional<PortLoss> loss = WriteWithinBound(write.port, write.bytes)) {
      lost.push_back(std::move(*loss));
    }
  }
  return lost;
}

namespace {

PortRead ReadDevice(PortHandle handle, std::string& buffer, const ReadLimit& limit) {
  const HANDLE port = Handle(handle);
  buffer.clear();
  // A port whose status cannot be fetched has vanished. Wine's ReadFile of a vanished pty gives
  // TRUE and 0 bytes, like a quiet port's: this call is what tells them apart.
  DWORD errors = 0;
  COMSTAT status{};
  PortRead outcome;
  if (!ClearCommError(port, &errors, &status)) {
    outcome.loss = LossAfter(handle, "ClearCommError");
    return outcome;
  }
  if (status.cbInQue == 0) return outcome;

  // Reads return at once with what is there, so asking for more than was waiting is harmless
  // and also takes what arrived since. Past the cap the bytes are read and dropped; a device
  // that never stops sending is left for the next step once the time is up.
  char chunk[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(port, chunk, sizeof chunk, &count, nullptr)) {
      outcome.loss = LossAfter(handle, "ReadFile");
      break;
    }
    if (count == 0) break;
    limit.Keep(buffer, chunk, count, outcome.dropped);
    if (count < sizeof chunk || limit.TimeIsUp()) break;
  }
  outcome.count = buffer.size();
  return outcome;
}

}  // namespace

// A comm handle has no readiness check for several ports at once: each is asked on its own.
void ReadDevices(std::span<const PortHandle> handles, std::span<std::string> buffers,
                 std::span<PortRead> reads, const ReadLimit& limit) {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    reads[i] = ReadDevice(handles[i], buffers[i], limit);
  }
}

}  // namespace tamarind::serial_backend
