/*
 * Reports whether standard output is a terminal, by asking isatty.
 */
#include <unistd.h>

#include "ui/run/terminal.h"

namespace tamarind {

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace tamarind
