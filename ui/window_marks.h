#pragma once

#include <cstdint>
#include <string>

#include "engine/model.h"

namespace tamarind {

// How the window marks what the job's checks found, the same in every window: the colour of
// each port's name label and the caption. Toolkit-free; a window maps the colour to its own.

enum class NameLabelColour {
  Text,         // an available port
  Unavailable,  // the button-shadow grey; also while a port's device is lost
  CheckFailed,  // red: the port's latest checked answer in this job failed
};

// The red of a failed check, as 0xRRGGBB.
inline constexpr std::uint32_t kCheckFailedRgb = 0xff0000;

// A failed check stays marked until the next job starts, also after its job has ended.
NameLabelColour NameLabelColourOf(const Model& model, const PortSlot& slot);

// "Tamarind", then " — pass 1/3, step 14/20" while a job runs, then " — N failed" while the job
// (running, or the last one until the next starts) has N failed checks, then " (!)" while
// `has_problems`.
std::string WindowCaption(const Model& model, bool has_problems);

}  // namespace tamarind
