#include "ui/window_marks.h"

#include "ui/job_progress.h"
#include "ui/tf1_layout.h"

namespace tamarind {

NameLabelColour NameLabelColourOf(const Model& model, const PortSlot& slot) {
  // A port whose device is lost is grey like one that was never there, until it is back.
  if (!slot.IsAvailable() || slot.loss.lost) return NameLabelColour::Unavailable;
  if (model.checks.Port(slot.number).last_failed) return NameLabelColour::CheckFailed;
  return NameLabelColour::Text;
}

std::string WindowCaption(const Model& model, bool has_problems) {
  std::string caption = kWindowCaption;
  if (const std::optional<JobProgress> progress = ProgressOf(model)) {
    caption += " — " + PassAndStepText(*progress);
  }
  if (model.checks.Failed() > 0)
    caption += " — " + std::to_string(model.checks.Failed()) + " failed";
  if (has_problems) caption += " (!)";
  return caption;
}

}  // namespace tamarind
