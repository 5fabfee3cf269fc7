/*
 * Converts between DeviceControl records and the kernel's termios2 line settings, and reads
 * settings back to tell what a device did not take. ToTermios starts from the device's current
 * settings, puts the line in raw mode and applies the record, with SetSpeed choosing between a
 * standard speed constant and BOTHER. BaudRateOf, DataBitsOf, ParityOf and StopBitsOf read the
 * same fields back, so SettingNotTaken can compare what was asked with what the driver reports
 * after setting it.
 */
#include "ports/linux/termios_translation.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace tamarind::serial_backend {
namespace {

// The rates the kernel knows by a speed constant; any other goes through BOTHER.
constexpr std::array<std::pair<std::uint32_t, unsigned>, 30> kStandardRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// Standard rates by their constant, every other one as BOTHER with the rate itself.
void SetSpeed(termios2& settings, std::uint32_t rate) {
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // input speed follows output speed
  // BOTHER stays only when no table entry matches, and c_ispeed and c_ospeed get the rate either
  // way: 9600 becomes B9600, while 250000 stays BOTHER with c_ospeed 250000.
  settings.c_cflag |= BOTHER;
  for (const auto& [standard_rate, constant] : kStandardRates) {
    if (standard_rate == rate) {
      settings.c_cflag = (settings.c_cflag & ~CBAUD) | constant;
      break;
    }
  }
  settings.c_ispeed = rate;
  settings.c_ospeed = rate;
}

// The default branch is where CS8 lands.
int DataBitsOf(const termios2& settings) {
  switch (settings.c_cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

const char* ParityOf(const termios2& settings) {
  if ((settings.c_cflag & PARENB) == 0) return "no parity";
  // CMSPAR fixes the parity bit: with PARODD it is mark (always 1), without it space (always 0),
  // matching how ToTermios sets them.
  if ((settings.c_cflag & CMSPAR) != 0) {
    return (settings.c_cflag & PARODD) != 0 ? "mark parity" : "space parity";
  }
  return (settings.c_cflag & PARODD) != 0 ? "odd parity" : "even parity";
}

const char* StopBitsOf(const termios2& settings) {
  return (settings.c_cflag & CSTOPB) != 0 ? "2 stop bits" : "1 stop bit";
}

std::string NotTaken(const std::string& asked, const std::string& kept) {
  return asked + " (the device keeps " + kept + ")";
}

}  // namespace

termios2 ToTermios(const DeviceControl& record, const termios2& current) {
  // Copying `current` keeps every flag not cleared or set below, including the character size and
  // speed when the record leaves them zero.
  termios2 settings = current;
  settings.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                        IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  // Parity, stop-bit and hardware flow-control bits are cleared first so the switch and stop-bit
  // test below set them from the record alone instead of adding to old ones.
  settings.c_cflag &= ~(CRTSCTS | PARENB | PARODD | CMSPAR | CSTOPB);
  settings.c_cflag |= CLOCAL | CREAD;

  switch (record.parity) {
    case Parity::None:
      break;
    case Parity::Even:
      settings.c_cflag |= PARENB;
      break;
    case Parity::Odd:
      settings.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Mark:
      settings.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      settings.c_cflag |= PARENB | CMSPAR;
      break;
  }
  constexpr std::array<tcflag_t, 4> kCharacterSizes{CS5, CS6, CS7, CS8};
  // data_bits 7 picks index 2, CS7; any value outside 5 to 8 leaves the current size.
  if (record.data_bits >= 5 && record.data_bits <= 8) {
    settings.c_cflag = (settings.c_cflag & ~CSIZE) |
                       kCharacterSizes[static_cast<std::size_t>(record.data_bits - 5)];
  }
  // Linux has no 1.5 stop bits; CSTOPB gives 1.5 with five data bits, as UARTs do.
  if (record.stop_bits != StopBits::One) settings.c_cflag |= CSTOPB;
  if (record.baud_rate != 0) SetSpeed(settings, record.baud_rate);

  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return settings;
}

std::uint32_t BaudRateOf(const termios2& settings) {
  // A standard constant maps back through the same table SetSpeed uses, so a table rate reads back
  // unchanged; an unknown constant gives 0.
  const tcflag_t constant = settings.c_cflag & CBAUD;
  if (constant == BOTHER) return settings.c_ospeed;
  for (const auto& [rate, standard_constant] : kStandardRates) {
    if (standard_constant == constant) return rate;
  }
  return 0;
}

std::string SettingNotTaken(const termios2& asked, const termios2& taken, bool rate_only) {
  const std::uint32_t asked_rate = BaudRateOf(asked);
  const std::uint32_t taken_rate = BaudRateOf(taken);
  // Only the first difference is reported, checked in the order rate, data bits, parity, stop
  // bits.
  if (asked_rate != taken_rate) {
    return NotTaken(std::to_string(asked_rate) + " baud", std::to_string(taken_rate));
  }
  if (rate_only) return "";
  if (DataBitsOf(asked) != DataBitsOf(taken)) {
    return NotTaken(std::to_string(DataBitsOf(asked)) + " data bits",
                    std::to_string(DataBitsOf(taken)));
  }
  const std::string asked_parity = ParityOf(asked);
  const std::string taken_parity = ParityOf(taken);
  if (asked_parity != taken_parity) return NotTaken(asked_parity, taken_parity);
  if ((asked.c_cflag & CSTOPB) != (taken.c_cflag & CSTOPB)) {
    return NotTaken(StopBitsOf(asked), StopBitsOf(taken));
  }
  return "";
}

int BitsPerCharacter(const termios2& settings) {
  const int data_bits = DataBitsOf(settings);
  // Eight data bits, no parity and one stop bit give 1 + 8 + 0 + 1 = 10; CSTOPB always counts as
  // 2, also when it means 1.5 with five data bits.
  const int parity_bits = (settings.c_cflag & PARENB) ? 1 : 0;
  const int stop_bits = (settings.c_cflag & CSTOPB) ? 2 : 1;
  return 1 + data_bits + parity_bits + stop_bits;
}

}  // namespace tamarind::serial_backend
