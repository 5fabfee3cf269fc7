#pragma once

#include <string>

#include "base/line_list.h"
#include "base/port_numbering.h"
#include "ports/availability.h"
#include "ports/port_handle.h"

namespace tamarind {

// One of the thirty ports COM1 … COM30: what the window shows of it and what a job keeps for it.
struct PortSlot {
  int number = 0;                                       // 1 … 30
  std::string name;                                     // "COM1" … "COM30"; never changes
  std::string settings = kDefaultPortSettings;          // baud rate, parity letter, data bits
  Availability availability = Availability::NotProbed;  // set once by the probe
  std::string
      holder;  // with HeldByOther: who, when the probe could see it ("ModemManager (pid 812)")
  std::string device;  // the device the port map gave it, for the window to show
  // With BadSettings: which settings line, and what is wrong with it.
  std::string settings_problem;
  PortHandle handle = kNoPort;  // the port while a job has it open
  LineList queue;               // this pass's lines still to be sent (COM_Dn)
  std::string current_line;     // the line last taken off the queue (COM_Txn)

  bool IsAvailable() const { return tamarind::IsAvailable(availability); }
};

}  // namespace tamarind
