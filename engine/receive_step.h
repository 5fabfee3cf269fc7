#pragma once

#include "base/clock.h"
#include "engine/answer_wait.h"
#include "engine/job_checks.h"
#include "engine/job_log.h"
#include "engine/job_reports.h"
#include "engine/port_slot.h"
#include "engine/records_box.h"
#include "engine/running_job.h"

namespace tamarind {

// The receive step of a due step, for ports 1 … 30 in order: reads what each available port with
// a current line has answered and makes its record, time-stamped and counted
// ("time,line,answer,step,pass"), and its check; the step's records are then written to the
// receive log in one append (one open, one write of whole CR LF-ended lines, one close) and added
// to the records in one append. The log gets the same bytes as thirty appends would. A line that
// did not go out is recorded with an empty answer and its checks are "NOT SENT"; a port whose
// read finds the device gone keeps what it read before and is released and noted as lost
// (NoteLost); when it read nothing, its line counts as not sent. The reports asked for get each
// record and each port lost, in one append per step. With `wait`, the answers to lines with
// "#until" lines are the ones it holds (their ports are not read again), and an answer to
// another line starts with what the port's last complete answer left.
void ReceiveAllPorts(PortSlots& ports, const RunningJob& job, const Clock& clock,
                     JobRecords& records, LogHealth& log, JobChecks& checks, JobReports& reports,
                     AnswerWait* wait = nullptr);

}  // namespace tamarind
