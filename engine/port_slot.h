#pragma once

#include <array>
#include <string>

#include "base/port_numbering.h"
#include "ports/availability.h"
#include "ports/port_channel.h"
#include "ports/port_handle.h"

namespace tamarind {

// One of the thirty ports COM1 … COM30: its settings, what the probe found, and its port while a
// job has it open.
struct PortSlot {
  int number = 0;                                       // 1 … 30
  std::string name;                                     // "COM1" … "COM30"; never changes
  std::string settings = kDefaultPortSettings;          // baud rate, parity letter, data bits
  Availability availability = Availability::NotProbed;  // set once by the probe
  std::string
      holder;  // with HeldByOther: who, when the probe could see it ("ModemManager (pid 812)")
  std::string device;           // the device the port map gave it, for the window to show
  PortHandle handle = kNoPort;  // open from the job line that first used it to the job's end

  bool IsAvailable() const { return tamarind::IsAvailable(availability); }
};

// The thirty ports and what every open shares: the port map read at start-up and the one
// device-control record.
struct PortSlots {
  PortSlots();

  std::array<PortSlot, kPortCount> slots;  // slots[0] is COM1
  PortContext context;

  PortSlot& Slot(int number) { return slots[static_cast<std::size_t>(number - 1)]; }
  const PortSlot& Slot(int number) const { return slots[static_cast<std::size_t>(number - 1)]; }
};

}  // namespace tamarind
