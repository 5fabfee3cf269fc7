#include <gtest/gtest.h>

#include <filesystem>

#include "engine/availability_probe.h"
#include "engine/model.h"
#include "ports/serial_backend.h"
#include "testing/other_process.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::FileWriterProcess;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

// The test prefix points every COM port at a path with nothing there. Wine still opens such a
// port; only its comm state cannot be read, and that is what keeps it unavailable.
TEST(WindowsPortOpen, APortWithoutADeviceIsUnavailable) {
  Model model;
  ProbeAllPorts(model.ports);
  for (const PortSlot& slot : model.ports.slots) {
    EXPECT_EQ(slot.availability, Availability::OpenFailed) << slot.name;
    EXPECT_EQ(slot.device, "\\\\.\\" + slot.name);
  }
}

struct DeviceRow {
  const char* port_name;
  const char* device;
};

TEST(WindowsPortOpen, APortNameIsItsOwnDeviceUnlessTheMapListsIt) {
  // A port map in the working folder: an entry replaces the port's own device, "COMn=" leaves
  // it without one, a port the map does not list is itself.
  const DeviceRow rows[] = {
      {"COM1", ""},
      {"COM12", "rfc2217://127.0.0.1:7001"},
      {"COM2", "\\\\.\\COM2"},
  };
  const ScratchDir dir;
  WriteFile("Tamarindports.txt", "COM1=\r\nCOM12=rfc2217://127.0.0.1:7001\r\n");
  PortContext context;
  context.map = PortMap::Read();
  for (const DeviceRow& row : rows) {
    EXPECT_EQ(context.map.DevicePath(row.port_name), row.device) << row.port_name;
  }
}

TEST(WindowsPortOpen, OnlyPortNamesLeadToADevice) {
  PortContext context;
  for (const char* specification : {"COM0,9600,N,8", "COM31,9600,N,8", "COM03,9600,N,8",
                                    "NUL,9600,N,8", "C:\\TxData.txt,9600,N,8"}) {
    const OpenOutcome outcome = OpenPort(context, specification);
    EXPECT_TRUE(outcome.handle.IsNoPort()) << specification;
    EXPECT_EQ(outcome.availability, Availability::NoDevice) << specification;
  }
}

TEST(WindowsPortOpen, AMissingDeviceIsAbsent) {
  const OpenOutcome outcome = serial_backend::OpenDevice("\\\\.\\TamarindNoSuchDevice");
  EXPECT_TRUE(outcome.handle.IsNoPort());
  EXPECT_EQ(outcome.availability, Availability::Absent);
}

// Wine does not refuse a second open of a COM port, but it does keep the share mode of a file:
// opened without sharing, a device that another program holds is refused as held.
TEST(WindowsPortOpen, OpensWithoutSharingSoAHeldDeviceIsRefused) {
  const ScratchDir dir;
  WriteFile("device", "kept");
  const std::string device = (dir.path() / "device").string();
  {
    FileWriterProcess holder(device);
    const OpenOutcome outcome = serial_backend::OpenDevice(device);
    EXPECT_TRUE(outcome.handle.IsNoPort());
    EXPECT_EQ(outcome.availability, Availability::HeldByOther);
  }
  // Free, it opens but is no comm device: closed again untouched.
  const OpenOutcome outcome = serial_backend::OpenDevice(device);
  EXPECT_TRUE(outcome.handle.IsNoPort());
  EXPECT_EQ(outcome.availability, Availability::OpenFailed);
  EXPECT_EQ(ReadFile("device"), "kept");
  EXPECT_TRUE(std::filesystem::remove("device")) << "no handle was left open";
}

}  // namespace
}  // namespace tamarind
