#pragma once

#include "base/file_names.h"

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/outcome.h"

namespace tamarind {

// Appends `text` and CR LF to the receive log, creating it if missing, in one write that is on
// disk when this returns and is never torn or interleaved with another program's lines. When the
// line could not be written, the outcome says which file and why; the caller goes on either way.
Outcome AppendLog(std::string_view text);

// The header of each program start: an empty line, then today's date. Both lines are tried; the
// outcome is the first failure, if any.
Outcome WriteStartupHeader(const Clock& clock);

}  // namespace tamarind
