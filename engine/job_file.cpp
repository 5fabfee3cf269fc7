#include "engine/job_file.h"

#include "base/file_access.h"
#include "base/file_names.h"

namespace tamarind {

void JobFile::Take(LineList& job) {
  job.Clear();
  // A missing or unreadable job file is simply no job. One that opens but is still held open for
  // writing makes the fill raise, so the writer's half-written job is left for a later poll.
  if (!CanOpenForReading(kJobFileName)) {
    refusal_ = RefusalToOpen(kJobFileName);
    steadiness_.Forget();
    return;
  }
  refusal_.clear();
  const FileFill fill = job.FillFromFile(kJobFileName);
  if (ran_not_emptied_) {
    if (fill.version == *ran_not_emptied_) {
      // Its job ran: never again while it stays as it was; only its emptying is tried again.
      job.Clear();
      TryEmptying(fill.version);
      return;
    }
    ran_not_emptied_.reset();
    why_not_emptied_.clear();
    waits_for_writer_ = false;
  }
  // Whoever writes another user's file cannot be seen: it is taken only once two polls in a row
  // found it the same, so a job still being written in place is not taken half-written.
  const bool steady = steadiness_.SameAsLastLook(fill.version);
  if (fill.writers == WriterCheck::Impossible && !steady) {
    job.Clear();
    return;
  }
  if (job.Empty()) return;
  taken_ = fill.version;
  long_lines_.clear();
  for (std::size_t index = 0; index < job.Count(); ++index) {
    const std::size_t length = job.WholeLine(index).size();
    if (length > LineList::kMaxLineRead) long_lines_.push_back({index + 1, length});
  }
}

void JobFile::HandBack() {
  steadiness_.Forget();
  ran_not_emptied_ = taken_;
  TryEmptying(taken_);
}

bool JobFile::TryEmptying(const FileVersion& as_read) {
  const Emptying emptying = EmptyFileIfUnchanged(kJobFileName, as_read);
  waits_for_writer_ = emptying.outcome == EmptyOutcome::HeldForWriting;
  switch (emptying.outcome) {
    case EmptyOutcome::Emptied:
    case EmptyOutcome::Changed:
      // Emptied: the done signal. Changed: a writer replaced it with its next job, which runs at
      // a later poll; that job's own completion is then the signal.
      ran_not_emptied_.reset();
      why_not_emptied_.clear();
      return true;
    case EmptyOutcome::HeldForWriting:
      // Cut under its writer, the writer's next write would land after a run of NUL bytes. Tried
      // again at the next poll; a file the writer changed meanwhile is a new job.
      return false;
    case EmptyOutcome::CannotEmpty:
      why_not_emptied_ = emptying.why_not;
      return false;
  }
  return false;
}

}  // namespace tamarind
