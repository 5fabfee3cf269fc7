#pragma once

#include "base/file_names.h"
#include "engine/running_job.h"

namespace tamarind {

// Empties the job as loaded, then fills it from the job file when there is a job to take there
// (JobFile::Take). Raises FileError (left empty) while another process holds the file open for
// writing, so a half-written job is never run. False, with nothing read or changed, when the file
// is as it was at the last poll that found nothing to run in it.
bool LoadJob(RunningJob& job);

// Copies the job as loaded into the pass source and refills all thirty queues from it: a line
// goes to port n when it holds the marker "COMn," anywhere (case-sensitive; "COM1," is not found
// inside "COM11,"). Every queue keeps the job's order; a line with two markers goes to both.
// Expectation lines ("#expect …") are never queued, not even one that holds a marker.
void DistributeJob(RunningJob& job);

// True when none of the thirty queues holds a line.
bool AllQueuesEmpty(const RunningJob& job);

}  // namespace tamarind
