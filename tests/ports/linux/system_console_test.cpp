/*
 * Checks how IsSystemConsole decides that a device is an active system console: by finding its
 * name, after /dev/, among the names in a given list file, also when reached through a link, or by
 * being the console device itself.
 */
#include "ports/linux/system_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/pty_device.h"
#include "testing/scratch_dir.h"

namespace tamarind::serial_backend {
namespace {

using tamarind::testing::PtyDevice;
using tamarind::testing::ScratchDir;

TEST(SystemConsole, ADeviceNamedAsAnActiveConsoleIsOne) {
  ScratchDir scratch;
  PtyDevice device;
  // The pty path without "/dev/", such as "pts/5" for /dev/pts/5, which is the form written into
  // the list file.
  const std::string pts_name = device.path().substr(std::string("/dev/").size());
  testing::WriteFile("active", "tty0 " + pts_name + "\n");
  testing::WriteFile("inactive", "tty0\n");
  std::filesystem::create_symlink(device.path(), "by-id-link");

  EXPECT_TRUE(IsSystemConsole(device.path(), "active"));
  EXPECT_TRUE(IsSystemConsole("by-id-link", "active")) << "through a link";
  EXPECT_FALSE(IsSystemConsole(device.path(), "inactive"));
  // A list file that does not exist makes the pty no console rather than an error.
  EXPECT_FALSE(IsSystemConsole(device.path(), "no-such-file"));
}

TEST(SystemConsole, TheConsoleDeviceItselfIsOne) {
  // Decided from the device number alone; nothing is opened.
  EXPECT_TRUE(IsSystemConsole("/dev/console", "no-such-file"));
}

}  // namespace
}  // namespace tamarind::serial_backend
