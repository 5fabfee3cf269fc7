#include "engine/checked_answer.h"

namespace tamarind {

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "PASS";
    case Verdict::Fail:
      return "FAIL";
    case Verdict::NotSent:
      return "NOT SENT";
  }
  return "FAIL";
}

}  // namespace tamarind
