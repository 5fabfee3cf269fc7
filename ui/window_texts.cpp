/*
 * Builds the texts the window shows from the model's state. Every field that holds raw bytes, such
 * as device names, reasons and job lines, goes through DisplayText so that each byte shows. Each
 * notice function returns either an empty string or lines joined by "\n" with no trailing newline.
 * ProblemSummary joins these notices in a fixed order into the one text of the window's problems.
 */
#include "ui/window_texts.h"

#include <cstdint>

#include "base/file_names.h"
#include "ports/answer_budget.h"
#include "ports/availability.h"
#include "ports/port_map.h"

namespace tamarind {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // The index is checked against the size, so a sequence cut short at the end of `bytes` fails,
  // and its lead byte is taken as Latin-1.
  const auto continuation = [&](std::size_t i, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
    return i < bytes.size() && at(i) >= low && at(i) <= high;
  };
  const std::uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  // Lead bytes C0 and C1 are left out: they could only encode ASCII in an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs a second byte of at least A0, which rules out overlong forms; ED allows at most 9F,
    // which rules out the surrogates. For example, ED A0 80 (U+D800) gives 0.
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs a second byte of at least 90, and F4 allows at most 8F, which keeps the code point
    // at or below U+10FFFF; leads F5 and above fall through to 0.
    const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Only bytes of 0x80 and above reach here, since ASCII always has a length of 1. For example, 0xE9
// becomes C3 A9, "é".
void AppendLatin1(std::string& text, std::uint8_t byte) {
  text += static_cast<char>(0xC0 | (byte >> 6));
  text += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
  std::string text;
  // The result can grow to twice the input, because each stray byte takes two bytes in UTF-8.
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    // Only one byte is consumed, so the bytes after it are judged again. C3 41 gives "Ã" followed
    // by "A".
    if (length == 0) {
      AppendLatin1(text, static_cast<std::uint8_t>(bytes.front()));
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The comparison is unsigned, so a message ending in a letter, a digit or a multi-byte character
  // gets a dot. One ending in ".", "!" or ")" does not, and an empty message stays empty.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

namespace {

// "lost at step 4, pass 1: write: Input/output error (EIO)"
std::string LostText(std::int64_t step, std::int64_t pass, std::string_view reason) {
  return "lost at step " + std::to_string(step) + ", pass " + std::to_string(pass) + ": " +
         DisplayText(reason);
}

}  // namespace

std::string PortToolTip(const PortSlot& slot) {
  std::string tip = slot.name;
  if (!slot.device.empty()) tip += " → " + DisplayText(slot.device);
  tip += ": ";
  // A lost device takes the place of the availability text until the port is back.
  if (slot.loss.lost) {
    tip += LostText(slot.loss.step, slot.loss.pass, slot.loss.reason);
  } else {
    // For bad settings the reason is the settings problem; for any other state it is the holder.
    const bool bad_settings = slot.availability == Availability::BadSettings;
    tip += DisplayText(
        Describe(slot.availability, bad_settings ? slot.settings_problem : slot.holder));
  }
  return tip;
}

std::string PortEventText(const PortEvent& event) {
  std::string text = PortName(event.number) + " ";
  if (event.kind == PortEvent::Kind::Lost)
    return text + LostText(event.step, event.pass, event.reason);
  return text + "back at step " + std::to_string(event.step) + ", pass " +
         std::to_string(event.pass);
}

std::string JobLossesText(const PortSlots& ports) {
  std::string each;
  int lost = 0;
  for (const PortSlot& slot : ports.slots) {
    // A port that was lost during the job is counted even if it came back; only one still lost
    // gets " (not back)". For example, two such ports give "job ended with 2 ports lost: …".
    if (slot.loss.times_lost == 0) continue;
    ++lost;
    const std::int64_t steps = slot.loss.steps_missed;
    each += each.empty() ? "" : ", ";
    each += slot.name + " for " + std::to_string(steps) + (steps == 1 ? " step" : " steps");
    if (slot.loss.lost) each += " (not back)";
  }
  if (lost == 0) return "";
  return "job ended with " + std::to_string(lost) + (lost == 1 ? " port" : " ports") +
         " lost: " + each;
}

std::string CheckedLinesNotSentText(const PortSlots& ports) {
  std::string text;
  for (const PortSlot& slot : ports.slots) {
    // Ports with no refused checked lines are skipped, so the text is empty when every port sent
    // all of them.
    const std::int64_t count = slot.refusals.checked_not_sent;
    if (count == 0) continue;
    if (!text.empty()) text += '\n';
    text += slot.name + ": " + std::to_string(count) +
            (count == 1 ? " checked line" : " checked lines") + " not sent (" +
            DisplayText(slot.refusals.reason) + ")";
  }
  return text;
}

std::string PortStateLine(const PortSlot& slot) {
  // A port without a device gives an empty line, which the caller can drop.
  if (slot.device.empty()) return "";
  const bool bad_settings = slot.availability == Availability::BadSettings;
  return slot.name + " (" + DisplayText(slot.device) + "): " +
         DisplayText(
             Describe(slot.availability, bad_settings ? slot.settings_problem : slot.holder));
}

std::string SettingsProblems(const Model& model) {
  const SettingsHealth& health = model.settings_health;
  std::string text;
  if (health.waiting) {
    text = std::string(kSettingsFileName) + " could not be read (" +
           DisplayText(health.why_unread) +
           "): no port is probed and no job is taken until it can be; it is read again at "
           "every poll";
  }
  // The NUL-byte notice is independent of the unread one, so both can appear, one per line.
  if (health.nul_line) {
    if (!text.empty()) text += "\n";
    text += std::string(kSettingsFileName) + " line " + std::to_string(*health.nul_line) +
            " holds a NUL byte: the file is read up to it only, and a close writes the default "
            "settings for the port lines after it";
  }
  return text;
}

std::string JobFileNotEmptiedText(const Model& model) {
  const JobFile& job_file = model.job.file;
  // Waiting for the writer is checked first, so at most one of the two reasons is given.
  if (job_file.EmptyingWaitsForWriter()) {
    return std::string(kJobFileName) +
           " is not emptied yet: its writer still holds it open; the first poll after it closes "
           "the file empties it";
  }
  if (!job_file.HandOffFailed()) return "";
  return std::string(kJobFileName) + " could not be emptied (" +
         DisplayText(job_file.why_not_emptied()) +
         "): its job ran and is not run again until the file changes";
}

std::string JobFileRefusedText(const Model& model) {
  const std::string& refusal = model.job.file.refusal();
  if (refusal.empty()) return "";
  return std::string(kJobFileName) + ": " + DisplayText(refusal) +
         "; no job is taken from it while it is so";
}

std::string JobFileTooLargeText(const Model& model) {
  const std::optional<FileVersion>& too_large = model.job.file.TooLarge();
  if (!too_large) return "";
  // Shifting by 20 gives whole MiB, rounded down.
  return std::string(kJobFileName) + " is " + ByteCountText(too_large->size) +
         ": a job file is run only up to " + std::to_string(JobFile::kMostBytes >> 20) +
         " MiB, so it is not read until it changes";
}

std::string ByteCountText(std::uint64_t bytes) {
  // The value is truncated, not rounded. For example, 999 999 gives "999999 bytes", 4 290 000
  // gives 42 tenths and so "4.2 MB", and 340 000 000 gives "340 MB".
  if (bytes < 1'000'000) return std::to_string(bytes) + " bytes";
  // Whole megabytes from 100 MB on; one decimal below, so that 4.2 MB is not said as 4 MB.
  if (bytes >= 100'000'000) return std::to_string(bytes / 1'000'000) + " MB";
  const std::uint64_t tenths = bytes / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string JobNotices(const Model& model) {
  std::string text;
  const auto add = [&text](const std::string& notice) {
    if (!text.empty()) text += "\n";
    text += notice;
  };
  for (const JobFile::LongLine& line : model.job.file.LongLines()) {
    add(std::string(kJobFileName) + " line " + std::to_string(line.number) + " is " +
        std::to_string(line.length) + " bytes long: only its first " +
        std::to_string(LineList::kMaxLineRead) + " are sent");
  }
  for (const PortSlot& slot : model.ports.slots) {
    const PortLongAnswer& long_answer = slot.long_answer;
    // A byte count of 0 means this port gave no answer over the cap in the job.
    if (long_answer.bytes == 0) continue;
    add(slot.name + " answered " + ByteCountText(long_answer.bytes) + " in step " +
        std::to_string(long_answer.step) + ", pass " + std::to_string(long_answer.pass) +
        ": only its first " + std::to_string(kAnswerKeptBytes >> 20) + " MiB are kept");
  }
  // The notice is given only once at least one job has completed, so it is not shown before the
  // first job ends.
  if (model.job.jobs_completed > 0 && !model.job.last_job_reached_a_device) {
    add(std::string(kJobFileName) +
        ": no line of the job reached a device (no port it names is available)");
  }
  return text;
}

std::string PortMapProblems(const PortMap& map) {
  std::string text;
  for (const PortMapProblem& problem : map.Problems()) {
    if (!text.empty()) text += "\n";
    // Line number 0 stands for the whole file being unreadable rather than for a line of it, so no
    // line text follows.
    if (problem.line_number == 0) {
      text += std::string(PortMap::kFileName) + " could not be read (" +
              DisplayText(problem.reason) + "): no port has a device";
      continue;
    }
    text += std::string(PortMap::kFileName) + " line " + std::to_string(problem.line_number) +
            " ignored (" + problem.reason + "): " + DisplayText(problem.line);
  }
  return text;
}

std::string ProblemSummary(const Model& model) {
  // Port map problems come first; each addition after them is preceded by a newline only when the
  // summary is not empty.
  std::string summary = PortMapProblems(model.ports.context.map);
  // `add` runs a single text through DisplayText and skips an empty one. `add_lines` appends texts
  // that the functions above have already assembled.
  const auto add = [&summary](const std::string& problem) {
    if (problem.empty()) return;
    if (!summary.empty()) summary += "\n";
    summary += DisplayText(problem);
  };
  for (const PortSlot& slot : model.ports.slots) {
    // Only ports that are lost now are listed; ports that came back are not.
    if (slot.loss.lost) {
      add(PortEventText(
          {PortEvent::Kind::Lost, slot.number, slot.loss.step, slot.loss.pass, slot.loss.reason}));
    }
  }
  const auto add_lines = [&summary](const std::string& lines) {
    if (lines.empty()) return;
    if (!summary.empty()) summary += "\n";
    summary += lines;
  };
  // The order is fixed: settings, receive log, job file refused, not emptied, too large, then the
  // job's notices and the checks' problems.
  add_lines(SettingsProblems(model));
  add(model.log.problem);
  add_lines(JobFileRefusedText(model));
  add_lines(JobFileNotEmptiedText(model));
  add_lines(JobFileTooLargeText(model));
  add_lines(JobNotices(model));
  for (const std::string& problem : model.checks.Problems()) add(problem);
  return summary;
}

}  // namespace tamarind
