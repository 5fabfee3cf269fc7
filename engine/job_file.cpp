#include "engine/job_file.h"

#include "base/file_access.h"
#include "base/file_names.h"

namespace tamarind {

namespace {

// The same file with the same size and modification time: by its status, as a look finds it.
bool SameStatus(const FileVersion& a, const FileVersion& b) {
  return a.volume == b.volume && a.index == b.index && a.size == b.size && a.modified == b.modified;
}

}  // namespace

bool JobFile::Take(LineList& job) {
  last_read_.reset();
  // A file that did not change since it was found to hold nothing to run, or to be too large,
  // holds the same now: its status tells, without reading a byte of it.
  const std::optional<FileVersion> seen = LookAtFile(kJobFileName);
  if (seen && unchanged_ && SameStatus(*seen, *unchanged_)) return false;
  unchanged_.reset();
  too_large_.reset();
  job.Clear();
  // A missing or unreadable job file is simply no job. One that opens but is still held open for
  // writing makes the fill raise, so the writer's half-written job is left for a later poll.
  if (seen && seen->size > kMostBytes) {
    too_large_ = unchanged_ = *seen;
    steadiness_.Forget();
    return true;
  }
  if (!CanOpenForReading(kJobFileName)) {
    refusal_ = RefusalToOpen(kJobFileName);
    steadiness_.Forget();
    return true;
  }
  refusal_.clear();
  if (!seen) {
    steadiness_.Forget();
    return true;
  }
  if (ran_not_emptied_ && SameStatus(*seen, *ran_not_emptied_)) {
    // Its job ran: never again while it stays as it was; only its emptying is tried again.
    TryEmptying(*ran_not_emptied_);
    return true;
  }
  const FileFill fill = job.FillFromFile(kJobFileName, kMostBytes);
  if (!fill.whole) {
    // It grew past the limit since its status was taken.
    job.Clear();
    too_large_ = unchanged_ = fill.version;
    steadiness_.Forget();
    return true;
  }
  if (ran_not_emptied_) {
    if (fill.version == *ran_not_emptied_) {
      job.Clear();
      TryEmptying(fill.version);
      return true;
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
    return true;
  }
  last_read_ = fill.version;
  if (job.Empty()) return true;
  taken_ = fill.version;
  long_lines_.clear();
  for (std::size_t index = 0; index < job.Count(); ++index) {
    const std::size_t length = job.WholeLine(index).size();
    if (length > LineList::kMaxLineRead) long_lines_.push_back({index + 1, length});
  }
  return true;
}

void JobFile::NothingToRun() {
  if (last_read_) unchanged_ = last_read_;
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
