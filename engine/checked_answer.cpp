/*
 * Maps each verdict to the word the reports print; a value outside the three cases yields "FAIL".
 */
#include "engine/checked_answer.h"

namespace tamarind {

std::string_view VerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Pass:
      return "PASS";
    case CheckVerdict::Fail:
      return "FAIL";
    case CheckVerdict::NotSent:
      return "NOT SENT";
  }
  return "FAIL";
}

}  // namespace tamarind
