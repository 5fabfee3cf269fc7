#include <gtest/gtest.h>

#include <filesystem>

#include "app/model.h"
#include "ports/availability_probe.h"
#include "ports/serial_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/win32/windows_process.h"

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
  ProbeAllPorts(model.ports, model.slots);
  for (const PortSlot& slot : model.slots) {
    EXPECT_EQ(slot.availability, Availability::OpenFailed) << slot.name;
    EXPECT_EQ(slot.device, "\\\\.\\" + slot.name);
  }
}

TEST(WindowsPortOpen, OnlyPortNamesLeadToADevice) {
  PortContext context;
  for (const char* specification : {"COM0,9600,N,8", "COM31,9600,N,8", "COM03,9600,N,8",
                                    "NUL,9600,N,8", "C:\\TxData.txt,9600,N,8"}) {
    Availability why = Availability::NotProbed;
    EXPECT_TRUE(OpenPort(context, specification, &why).IsNoPort()) << specification;
    EXPECT_EQ(why, Availability::NoDevice) << specification;
  }
}

TEST(WindowsPortOpen, AMissingDeviceIsAbsent) {
  const serial_backend::OpenOutcome outcome =
      serial_backend::OpenDevice("\\\\.\\TamarindNoSuchDevice");
  EXPECT_TRUE(outcome.handle.IsNoPort());
  EXPECT_EQ(outcome.why, Availability::Absent);
}

// Wine does not refuse a second open of a COM port, but it does keep the share mode of a file:
// opened without sharing, a device that another program holds is refused as held.
TEST(WindowsPortOpen, OpensWithoutSharingSoAHeldDeviceIsRefused) {
  const ScratchDir dir;
  WriteFile("device", "kept");
  const std::string device = (dir.path() / "device").string();
  {
    FileWriterProcess holder(device);
    const serial_backend::OpenOutcome outcome = serial_backend::OpenDevice(device);
    EXPECT_TRUE(outcome.handle.IsNoPort());
    EXPECT_EQ(outcome.why, Availability::HeldByOther);
  }
  // Free, it opens but is no comm device: closed again untouched.
  const serial_backend::OpenOutcome outcome = serial_backend::OpenDevice(device);
  EXPECT_TRUE(outcome.handle.IsNoPort());
  EXPECT_EQ(outcome.why, Availability::OpenFailed);
  EXPECT_EQ(ReadFile("device"), "kept");
  EXPECT_TRUE(std::filesystem::remove("device")) << "no handle was left open";
}

}  // namespace
}  // namespace tamarind
