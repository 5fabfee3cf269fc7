#pragma once

#include "base/clock.h"
#include "engine/answer_wait.h"
#include "engine/job_checks.h"
#include "engine/job_log.h"
#include "engine/job_reports.h"
#include "engine/port_slot.h"
#include "engine/records_box.h"
#include "engine/running_job.h"
#include "engine/settings_health.h"
#include "engine/step_timer.h"
#include "engine/typed_settings.h"

namespace tamarind {

// Everything the program knows, as plain data in parts that each say what they hold. The
// handlers of the two timers and the start-up and close sequences take the whole; every step
// below them takes only the parts it uses. Lives as long as the program; a front end shows it
// through the presenter and feeds the user's typing into `typed`.
struct Model {
  PortSlots ports;      // the thirty ports, their settings, availability and open handles
  TypedSettings typed;  // the interval and repeat count as typed
  RunningJob job;       // the job: as loaded, the queues, the counters, the due time
  JobTimers timers;     // which of the two timers runs, and the step timer's grid
  JobRecords records;   // the latest records of the current job, as shown
  LogHealth log;        // how writing the receive log goes
  JobChecks checks;     // the running or last job's expectations and verdicts
  SettingsHealth settings_health;  // how reading the settings file went
  JobReports reports;              // the reports the command line asked for, beside the receive log
  AnswerWait awaited;  // the step's answers to lines with "#until", and what they left for the next
  const Clock* clock = &SystemClock();  // injectable for tests
};

}  // namespace tamarind
