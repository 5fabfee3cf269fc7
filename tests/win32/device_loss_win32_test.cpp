/*
 * Checks the Win32 device-loss table. MeansDeviceGone must count each listed failure code of a
 * comm call as a lost device, except the time-out and pending codes. LossReason must build a
 * single line from the call's name, the decimal code and the system's text for that code.
 */
#include "ports/win32/device_loss.h"

#include <gtest/gtest.h>

#include <string>

namespace tamarind::serial_backend {
namespace {

// Each row's name is streamed with a failed expectation, so the wrong row is identified. The table
// also includes a code no driver was seen to give, and it must count as gone as well.
TEST(DeviceLossTableWin32, EveryFailureOfACommCallMeansGoneButATimeOut) {
  struct Row {
    const char* name;
    DWORD error;
    bool gone;
  };
  for (const Row& row : {
           Row{"Wine, a vanished pty", ERROR_NOT_READY, true},
           Row{"Wine, a name that leads nowhere", ERROR_INVALID_FUNCTION, true},
           Row{"a driver refusing a removed device", ERROR_BAD_COMMAND, true},
           Row{"a removed device", ERROR_DEVICE_REMOVED, true},
           Row{"a driver's general failure", ERROR_GEN_FAILURE, true},
           Row{"a USB driver after a surprise removal", ERROR_ACCESS_DENIED, true},
           Row{"a call aborted as the device went", ERROR_OPERATION_ABORTED, true},
           Row{"a code no driver was seen to give", ERROR_DEVICE_NOT_CONNECTED, true},
           Row{"a write that reached its time-out", ERROR_SEM_TIMEOUT, false},
           Row{"a time-out the driver counted", ERROR_COUNTER_TIMEOUT, false},
           Row{"a wait that timed out", WAIT_TIMEOUT, false},
           Row{"a call still under way", ERROR_IO_PENDING, false},
       }) {
    EXPECT_EQ(MeansDeviceGone(row.error), row.gone) << row.name;
  }
}

TEST(DeviceLossTableWin32, TheReasonNamesTheCallTheCodeAndTheSystemsText) {
  const std::string reason = LossReason("ClearCommError", ERROR_NOT_READY);
  // ERROR_NOT_READY is 21, so the prefix carries the decimal code. The text after the comma must
  // not be empty and must not end in a newline.
  EXPECT_TRUE(reason.starts_with("ClearCommError: error 21, ")) << reason;
  EXPECT_GT(reason.size(), std::string("ClearCommError: error 21, ").size()) << reason;
  EXPECT_NE(reason.back(), '\n') << reason;
}

}  // namespace
}  // namespace tamarind::serial_backend
