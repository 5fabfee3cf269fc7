#pragma once

namespace tamarind {

// Whether the program's standard output is a terminal (a console on Windows) that a person
// watches, rather than a file or a pipe: a line can then be rewritten in place.
bool StandardOutputIsTerminal();

}  // namespace tamarind
