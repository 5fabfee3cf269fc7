#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "ui/presenter.h"

namespace tamarind {

// The runner's progress lines during a job: "job 1: pass 1/3, step 14/20, 28 checked, 27
// passed, 1 failed, 1 port lost". Where they go as plain lines (a log, CI), one at each pass end
// and at most one every 10 s between; where one line is rewritten in place (a terminal), at each
// step and pass end as well. Off until a sink is given.
class ProgressLines {
 public:
  using Sink = std::function<void(std::string_view line)>;

  static constexpr Tick kPlainLinePeriodMs = 10000;

  void Show(Sink sink, bool in_place) {
    sink_ = std::move(sink);
    in_place_ = in_place;
  }

  // After a handler: the job `job_number` (counted from 1) moved on as `changes` say, at `now`
  // on the program's clock.
  void Apply(const PresenterChanges& changes, std::int64_t job_number, Tick now);

 private:
  Sink sink_;
  bool in_place_ = false;
  std::optional<Tick> last_said_;  // when a plain line was said last in this job
};

}  // namespace tamarind
