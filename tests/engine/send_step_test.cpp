/*
 * Runs single send steps over every port's queue and checks what reaches the pseudo-terminal
 * devices: each step takes the next line of each queue, opens the port if needed, strips the
 * prefix, decodes <xx> escapes and writes the bytes. The tests pin handle reuse while a queue is
 * dry, the prefix rule, and lines whose port is unavailable or fails to open, which are used up
 * without touching last_sent_line.
 */
#include "engine/send_step.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/engine_fixture.h"

namespace tamarind {
namespace {

using testing::EngineTest;
using testing::PtyDevice;

class SendStepTest : public EngineTest {
 protected:
  // One send step across all port slots of the fixture's model.
  void Send() { SendAllPorts(model_.ports, model_.job); }
};

TEST_F(SendStepTest, AQueueOfTwoLinesIsSentOnOneHandleThatStaysOwnedWhenTheQueueRunsDry) {
  PtyDevice& device = Attach(3);
  PortSlot& slot = model_.ports.Slot(3);
  PortQueue& queue = model_.job.Queue(3);
  queue.Append("COM3,ATZ<0d>");
  queue.Append("COM3,ATI<0d>");

  Send();
  const PortHandle first = slot.handle;
  ASSERT_FALSE(first.IsNoPort());
  EXPECT_EQ(device.Read(4), "ATZ\r");
  EXPECT_EQ(model_.job.CurrentLine(3), "COM3,ATZ<0d>");
  EXPECT_EQ(model_.job.last_sent_line, "COM3,ATZ<0d>");

  // The second line goes out on the handle the first step opened.
  Send();
  EXPECT_EQ(slot.handle, first);
  EXPECT_EQ(device.Read(4), "ATI\r");

  // The queue is empty: the current line goes blank, but last_sent_line keeps the last line
  // actually written.
  Send();
  EXPECT_EQ(slot.handle, first) << "the open port keeps its handle until the job completes";
  EXPECT_EQ(model_.job.CurrentLine(3), "");
  EXPECT_EQ(model_.job.last_sent_line, "COM3,ATI<0d>");

  // Still open and usable: the next pass writes on the same handle.
  queue.Append("COM3,AT");
  Send();
  EXPECT_EQ(slot.handle, first);
  EXPECT_EQ(device.Read(2), "AT");
}

struct PrefixRow {
  const char* name;
  const char* line;
  const char* bytes;
};

TEST_F(SendStepTest, ThePrefixUpToTheFirstCommaInTheFirstTenCharactersIsStripped) {
  // A comma within the first ten characters ends the prefix; otherwise eleven characters are
  // dropped: in "abcdefghijCOM1,x" the comma is at index 14, so "abcdefghijC" goes and "OM1,x" is
  // sent. Only lower-case hex escapes are decoded.
  const PrefixRow rows[] = {
      {"usual line", "COM3,ATZ", "ATZ"},
      {"payload with commas", "COM12,x,y", "x,y"},
      {"comma at position 14: eleven characters go", "abcdefghijCOM1,x", "OM1,x"},
      {"comma at position 10: eleven characters go", "abcdefCOM1,x", "x"},
      {"comma at position 9 ends the prefix", "abcdeCOM1,x", "x"},
      {"escapes decoded", "COM3,AT<0d>", "AT\r"},
      {"upper-case hex is no escape", "COM3,<0D>", "<0D>"},
  };
  PtyDevice& device = Attach(3);
  PortQueue& queue = model_.job.Queue(3);
  for (const PrefixRow& row : rows) {
    queue.Append(row.line);
    Send();
    const std::string expected = row.bytes;
    EXPECT_EQ(device.Read(expected.size()), expected) << row.name;
    // last_sent_line holds the whole job line, prefix included.
    EXPECT_EQ(model_.job.last_sent_line, row.line) << row.name;
  }
}

TEST_F(SendStepTest, AnEmptyPayloadOpensThePortAndShowsTheLineButWritesNothing) {
  PtyDevice& device = Attach(3);
  PortSlot& slot = model_.ports.Slot(3);
  PortQueue& queue = model_.job.Queue(3);
  queue.Append("COM3,");
  queue.Append("COM3,next");
  Send();
  EXPECT_FALSE(slot.handle.IsNoPort());
  // The empty payload still counts as sent and opens the port.
  EXPECT_EQ(model_.job.last_sent_line, "COM3,");
  Send();
  // Reading "next" as the first four bytes shows that nothing was written for the empty line.
  EXPECT_EQ(device.Read(4), "next") << "nothing came before the second line's bytes";
}

TEST_F(SendStepTest, ALineForAnUnavailablePortIsUsedUpUnsent) {
  PtyDevice& device = Attach(3);
  PortSlot& slot = model_.ports.Slot(3);
  PortQueue& queue = model_.job.Queue(3);
  slot.availability = Availability::HeldByOther;
  queue.Append("COM3,lost");
  queue.Append("COM3,sent");
  model_.job.last_sent_line = "COM9,earlier";

  Send();
  EXPECT_TRUE(slot.handle.IsNoPort());
  EXPECT_EQ(model_.job.CurrentLine(3), "COM3,lost")
      << "still the current line, for the receive step";
  // The unsent line was taken from the queue, leaving only the second.
  EXPECT_EQ(queue.Count(), 1u);
  // An unsent line leaves last_sent_line as it was.
  EXPECT_EQ(model_.job.last_sent_line, "COM9,earlier");

  slot.availability = Availability::Available;
  Send();
  EXPECT_EQ(device.Read(4), "sent") << "the first line never reached the device";
}

TEST_F(SendStepTest, APortWhoseOpenFailsIsTriedAgainAtItsNextLine) {
  PtyDevice& device = Attach(3);
  MapTo(3, "/nonexistent/tamarind-device");
  PortSlot& slot = model_.ports.Slot(3);
  PortQueue& queue = model_.job.Queue(3);
  queue.Append("COM3,first");
  queue.Append("COM3,second");
  model_.job.last_sent_line = "COM9,earlier";

  Send();
  EXPECT_TRUE(slot.handle.IsNoPort());
  EXPECT_EQ(model_.job.CurrentLine(3), "COM3,first");
  // The failed open sent nothing, so last_sent_line is unchanged.
  EXPECT_EQ(model_.job.last_sent_line, "COM9,earlier");

  MapTo(3, device.path());
  // The open is attempted again for the next line, now that the path leads to the device.
  Send();
  EXPECT_FALSE(slot.handle.IsNoPort());
  EXPECT_EQ(device.Read(6), "second");
  EXPECT_EQ(model_.job.last_sent_line, "COM3,second");
}

TEST_F(SendStepTest, TheLastSentLineIsTheHighestNumberedPortsThatWrote) {
  PtyDevice& two = Attach(2);
  PtyDevice& five = Attach(5);
  model_.job.Queue(2).Append("COM2,b");
  model_.job.Queue(5).Append("COM5,e");
  // COM7 has no attached device, so its line stays unsent.
  model_.job.Queue(7).Append("COM7,unavailable");
  Send();
  // Ports are sent in slot order, so COM5's line, the last one written, is the one kept.
  EXPECT_EQ(model_.job.last_sent_line, "COM5,e");
  EXPECT_EQ(two.Read(1), "b");
  EXPECT_EQ(five.Read(1), "e");
  EXPECT_FALSE(model_.ports.Slot(2).handle.IsNoPort());
  EXPECT_FALSE(model_.ports.Slot(5).handle.IsNoPort());
  EXPECT_TRUE(model_.ports.Slot(7).handle.IsNoPort());
  EXPECT_EQ(model_.job.CurrentLine(7), "COM7,unavailable");
}

}  // namespace
}  // namespace tamarind
