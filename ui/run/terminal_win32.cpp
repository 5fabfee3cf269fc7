#include <windows.h>

#include "ui/run/terminal.h"

namespace tamarind {

bool StandardOutputIsTerminal() {
  // Only a console has a console mode; a file or a pipe has none.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace tamarind
