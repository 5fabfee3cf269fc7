/*
 * Decides, after each poll, the one line to say while the program waits for its first job: the
 * wait-limit ending, or a single note naming the working folder as UTF-8 text.
 */
#include "ui/job_wait.h"

#include <filesystem>
#include <system_error>

#include "base/file_names.h"

namespace tamarind {

std::optional<std::string> JobWait::AfterPoll(bool job_taken, Tick now) {
  // Sticky: once any poll has taken a job, later polls say nothing, even if a later one takes
  // none.
  job_taken_ = job_taken_ || job_taken;
  if (job_taken_ || limit_reached_) return std::nullopt;
  // Unsigned and wrapping, as the clock's ticks are.
  if (limit_ms_ > 0 && static_cast<Tick>(now - started_) >= limit_ms_) {
    limit_reached_ = true;
    return "no job in " + std::string(kJobFileName) + " within " +
           std::to_string(limit_ms_ / 1000) + " s (--wait-limit): ending";
  }
  // The waiting note is said at most once, and only when asked for.
  if (!say_waiting_ || said_waiting_) return std::nullopt;
  said_waiting_ = true;
  return "waiting for " + std::string(kJobFileName) + " in " + WorkingFolderText();
}

std::string WorkingFolderText() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  // The path text is left out when the current folder cannot be read.
  if (error) return "the working folder";
  const std::u8string text = folder.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tamarind
