#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_version.h"
#include "base/line_list.h"

namespace tamarind {

// The job file as the hand-off it is between a program that writes jobs and this one: a job is
// taken when the file holds one (and, where the system cannot tell whether a writer still holds
// it, only once it stopped changing), and when it has run, the file is emptied to say "done" only
// while it is still the job that ran. A file that cannot be emptied is never run again while it
// stays as it was. Knows nothing of ports or timers; says nothing itself: the window's texts tell
// what it holds.
class JobFile {
 public:
  // The largest job file that is run: a job of that size already takes minutes to send at the
  // fastest step, and its lines are held in memory while it runs. A larger file is never read.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;

  // At a poll: empties `job`, then fills it from the file when there is a job to take. Nothing is
  // taken from a missing file, from one that has not been the same across two polls while its
  // writers cannot be seen, from one larger than kMostBytes (TooLarge), nor from the file of a
  // completed job that could not be emptied (its emptying is tried again instead). Raises
  // FileError, with `job` empty, while another process holds the file open for writing.
  // A file that is as it was at the last poll whose job had nothing to run (NothingToRun), by
  // its status (which file, size, modification time), is not read again: false, and `job` is
  // left as it is. True otherwise.
  bool Take(LineList& job);

  // The job taken last holds no line for any port: until the file changes, the polls that find
  // it as it is cost a status call each, not a read.
  void NothingToRun();

  // The file was found larger than kMostBytes at its latest change: which file, and its size.
  const std::optional<FileVersion>& TooLarge() const { return too_large_; }

  // When the job taken last has run: empties the file if it is still that job; keeps it as it is
  // when it was replaced or changed since (its new job runs at a later poll), and when it cannot
  // be emptied (why_not_emptied() says why until it changes or is emptied).
  void HandBack();

  // Why the file of the last completed job could not be emptied, in the system's words
  // ("Permission denied"); "" once it was, or once the file changed.
  const std::string& why_not_emptied() const { return why_not_emptied_; }
  // Why no job is read from the file at all: what is under its name was refused (a link another
  // user made, a FIFO, a folder) and is treated like a file that cannot be opened; "" while the
  // file is read, or is simply missing.
  const std::string& refusal() const { return refusal_; }
  // The last completed job's file could not be emptied: the hand-off failed.
  bool HandOffFailed() const { return !why_not_emptied_.empty(); }
  // The last completed job's file is still held open by its writer, so it was not emptied yet:
  // the first poll after the writer closes it empties it.
  bool EmptyingWaitsForWriter() const { return waits_for_writer_; }

  // The lines of the job taken last that are longer than a line is read (LineList::kMaxLineRead):
  // only that much of each is sent.
  struct LongLine {
    std::size_t number = 0;  // counted from 1
    std::size_t length = 0;  // in bytes
  };
  const std::vector<LongLine>& LongLines() const { return long_lines_; }
  // When the job taken last starts to run (it had a line for some port).
  void Started() { ++jobs_started_; }
  // Goes up by one at every Started, so that whoever reports a job's notices can tell the jobs
  // apart.
  unsigned JobsStarted() const { return jobs_started_; }

 private:
  bool TryEmptying(const FileVersion& as_read);

  FileVersion taken_;
  std::optional<FileVersion> last_read_;  // the file as the latest Take read it and decided on it
  std::optional<FileVersion> unchanged_;  // a file with nothing to run, or too large: not read
  std::optional<FileVersion> too_large_;
  std::optional<FileVersion> ran_not_emptied_;  // the completed job's file, kept as it was
  SteadinessCheck steadiness_;
  std::string why_not_emptied_;
  std::string refusal_;
  bool waits_for_writer_ = false;
  std::vector<LongLine> long_lines_;
  unsigned jobs_started_ = 0;
};

}  // namespace tamarind
