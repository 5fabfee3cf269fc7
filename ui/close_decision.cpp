/*
 * A failed save keeps a user's window open once, then ends the program unsaved.
 */
#include "ui/close_decision.h"

#include "engine/startup_and_close.h"
#include "ui/handler_error.h"

namespace tamarind {

CloseDecision::Outcome CloseDecision::Close(Model& model, CloseAsker asker) {
  Outcome outcome;
  // A save failure becomes an error message instead of an exception, so the decision below can
  // still be made.
  outcome.error = RunCatchingError([&model] { RunCloseSequence(model); });
  if (!outcome.error) return outcome;
  if (asker == CloseAsker::User && !asked_) {
    asked_ = true;
    outcome.close = false;
    return outcome;
  }
  ended_unsaved_ = true;
  outcome.ending_unsaved = kEndingUnsavedText;
  return outcome;
}

}  // namespace tamarind
