#include "ports/win32/dcb_translation.h"

namespace tamarind::serial_backend {
namespace {

// The characters a software handshake would use. Never used with the handshake off, but a
// driver refuses a block whose XON and XOFF are the same.
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// Handshake thresholds that fit the 2048-byte queues every open asks for.
constexpr WORD kHandshakeLimit = 512;

BYTE ParityOf(Parity parity) {
  switch (parity) {
    case Parity::None:
      return NOPARITY;
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
  }
  return NOPARITY;
}

BYTE StopBitsOf(StopBits stop_bits) {
  switch (stop_bits) {
    case StopBits::One:
      return ONESTOPBIT;
    case StopBits::OneAndHalf:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
  }
  return ONESTOPBIT;
}

}  // namespace

DCB ToDcb(const DeviceControl& record, const DCB& current) {
  DCB dcb = current;
  dcb.DCBlength = sizeof(DCB);
  dcb.fBinary = TRUE;
  if (record.baud_rate != 0) dcb.BaudRate = record.baud_rate;
  if (record.data_bits >= 5 && record.data_bits <= 8) {
    dcb.ByteSize = static_cast<BYTE>(record.data_bits);
  }
  dcb.Parity = ParityOf(record.parity);
  dcb.StopBits = StopBitsOf(record.stop_bits);

  // Bytes arrive as sent: no parity checking, no replacement of bad bytes, no NUL stripping.
  dcb.fParity = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // A line error must not stop reads and writes until someone clears it.
  dcb.fAbortOnError = FALSE;

  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.XonChar = kXon;
  dcb.XoffChar = kXoff;
  dcb.XonLim = kHandshakeLimit;
  dcb.XoffLim = kHandshakeLimit;

  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  return dcb;
}

std::uint32_t BaudRateOf(const DCB& dcb) {
  return dcb.BaudRate;
}

int BitsPerCharacter(const DCB& dcb) {
  const int data_bits = (dcb.ByteSize >= 5 && dcb.ByteSize <= 8) ? dcb.ByteSize : 8;
  const int parity_bits = dcb.Parity == NOPARITY ? 0 : 1;
  const int stop_bits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
  return 1 + data_bits + parity_bits + stop_bits;
}

}  // namespace tamarind::serial_backend
