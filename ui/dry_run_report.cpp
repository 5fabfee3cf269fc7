/*
 * Builds what --check prints from a DryRun and the Model whose port slots it filled: lines for a
 * person from DryRunText, or one JSON document from DryRunJson. Every byte taken from a file,
 * device name or reason goes through Shown before it is written. Json writes nested objects and
 * arrays one member a line with two-space indents, and JsonLine writes the flat per-port and
 * per-line objects that Json.Raw places as array elements. CheckJob ties these together: a fresh
 * Model, RunDryRun on it, then the text and DryRunExitStatus.
 */
#include "ui/dry_run_report.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/escapes.h"
#include "base/file_names.h"
#include "engine/port_refusal.h"
#include "engine/records_stream.h"
#include "ports/availability.h"
#include "ui/command_line.h"

namespace tamarind {
namespace {

// File bytes are written in the log's escape notation, keeping valid UTF-8.
std::string Shown(std::string_view bytes) {
  return EncodeEscapesKeepingUtf8(bytes);
}

// Chooses singular or plural by the count: 1 gives "1 line", 0 and 2 give "0 lines" and "2 lines".
std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "0.9 s", "1 min 12 s", "3 h 20 min": a person's reading of a duration.
std::string DurationText(std::int64_t ms) {
  // Below a minute, tenths are truncated: 900 gives "0.9 s", 59999 gives "59.9 s".
  if (ms < 60000) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
  }
  const std::int64_t seconds = ms / 1000;
  // 72000 ms is 72 s, giving "1 min 12 s"; 12000000 ms is 12000 s, giving "3 h 20 min", where the
  // seconds are dropped.
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  }
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

// Why the settings stop every port, when they do.
std::string SettingsNotReadText(const DryRun& dry_run) {
  return std::string(kSettingsFileName) + " cannot be read (" + Shown(dry_run.settings_why_not) +
         ")";
}

std::string WhyNotSent(const Model& model, const DryRun& dry_run, int port) {
  // Unread settings stop every port, so that reason is given for each line ahead of any port's
  // own.
  if (!dry_run.settings_read) return SettingsNotReadText(dry_run);
  return ShownWhyPortCannotTakeLines(model.ports.Slot(port));
}

std::string JobProblemText(const DryRun& dry_run) {
  switch (dry_run.job) {
    case DryRunJob::Found:
      return "";
    case DryRunJob::Missing:
      return "no job: there is no " + std::string(kJobFileName);
    case DryRunJob::Unreadable:
      return "no job: " + std::string(kJobFileName) + " cannot be read (" +
             Shown(dry_run.job_why_not) + ")";
    case DryRunJob::NoPortLines:
      return "no job: " + std::string(kJobFileName) + " has no line for a port";
  }
  // Reached only for a value outside the enumerators listed above.
  return "";
}

std::string_view JobStateName(DryRunJob job) {
  switch (job) {
    case DryRunJob::Found:
      return "found";
    case DryRunJob::Missing:
      return "missing";
    case DryRunJob::Unreadable:
      return "unreadable";
    case DryRunJob::NoPortLines:
      return "no lines for a port";
  }
  return "";
}

// The checks under a line, joined by one space, as the verdict file writes them.
std::string ChecksText(const DryRunLine& line) {
  std::string text;
  for (const std::string& check : line.checks) {
    if (!text.empty()) text += ' ';
    text += Shown(check);
  }
  return text;
}

// A small JSON writer: members of one object a line, in the order written.
class Json {
 public:
  // first_ is set so that the first member inside writes no leading comma.
  void Open(char bracket) {
    text_ += bracket;
    first_ = true;
    ++depth_;
  }
  // The closing bracket goes on its own line at the outer depth; an empty container comes out as
  // the bracket, a newline and the closing bracket. first_ becomes false so the next sibling is
  // preceded by a comma.
  void Close(char bracket) {
    --depth_;
    text_ += '\n';
    Indent();
    text_ += bracket;
    first_ = false;
  }
  // Starts a member (`name` "" inside an array) on a line of its own.
  void Next(std::string_view name = {}) {
    // A comma goes after the previous member, never before the first one, and every member starts
    // on a new line.
    text_ += first_ ? "\n" : ",\n";
    first_ = false;
    Indent();
    if (name.empty()) return;
    AppendJsonString(text_, name);
    text_ += ": ";
  }
  void String(std::string_view name, std::string_view value) {
    Next(name);
    AppendJsonString(text_, value);
  }
  void Number(std::string_view name, std::int64_t value) {
    Next(name);
    text_ += std::to_string(value);
  }
  void Bool(std::string_view name, bool value) {
    Next(name);
    text_ += value ? "true" : "false";
  }
  // Raw JSON already made, e.g. a one-line object.
  void Raw(std::string_view name, std::string_view json) {
    Next(name);
    text_ += json;
  }
  // The document ends with a single newline, as the header promises.
  std::string Take() { return std::move(text_) + "\n"; }

 private:
  void Indent() { text_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
  std::string text_;
  bool first_ = true;
  int depth_ = 0;
};

// `"name": value` pairs on one line: {"port": "COM1", …}.
class JsonLine {
 public:
  JsonLine& String(std::string_view name, std::string_view value) {
    Name(name);
    AppendJsonString(text_, value);
    return *this;
  }
  JsonLine& Number(std::string_view name, std::int64_t value) {
    Name(name);
    text_ += std::to_string(value);
    return *this;
  }
  JsonLine& Bool(std::string_view name, bool value) {
    Name(name);
    text_ += value ? "true" : "false";
    return *this;
  }
  JsonLine& Strings(std::string_view name, const std::vector<std::string>& values) {
    Name(name);
    text_ += '[';
    for (std::size_t at = 0; at < values.size(); ++at) {
      if (at > 0) text_ += ", ";
      AppendJsonString(text_, values[at]);
    }
    text_ += ']';
    return *this;
  }
  std::string Take() { return std::move(text_) + "}"; }

 private:
  void Name(std::string_view name) {
    // A size above 1 means something already follows "{", so a separator is needed.
    text_ += text_.size() > 1 ? ", " : "";
    AppendJsonString(text_, name);
    text_ += ": ";
  }
  std::string text_ = "{";
};

}  // namespace

std::string ShownWhyPortCannotTakeLines(const PortSlot& slot) {
  // A port that can take lines gets "", which is also what the JSON "reason" field holds for it.
  if (PortCanTakeLines(slot)) return "";
  if (slot.availability == Availability::Available ||
      slot.availability == Availability::BadSettings) {
    // Found by the probe, refused for its settings line.
    return slot.settings_problem.empty() ? "settings not understood: " + Shown(slot.settings.text())
                                         : Shown(slot.settings_problem);
  }
  // Other ports give the refusal reason, or their availability described with its holder when
  // there is none.
  return Shown(WhyPortCannotTakeLines(slot).value_or(Describe(slot.availability, slot.holder)));
}

std::string DryRunText(const Model& model, const DryRun& dry_run) {
  std::string text;
  const auto line = [&text](const std::string& each) { text += each + "\n"; };
  // This first line explains why every port below is refused.
  if (!dry_run.settings_read) {
    line(SettingsNotReadText(dry_run) + ": no port is probed and no job is taken until it can be");
  }
  for (const PortSlot& slot : model.ports.slots) {
    std::string port = slot.name;
    // The device is shown only when the port map gives one.
    if (!slot.device.empty()) port += " → " + Shown(slot.device);
    port += " at " + Shown(slot.settings.text()) + ": ";
    port += PortCanTakeLines(slot) ? "available" : ShownWhyPortCannotTakeLines(slot);
    line(port);
  }
  if (dry_run.job != DryRunJob::Found) {
    line(JobProblemText(dry_run));
    // Without a job, only the ports and the problem are printed, and nothing about lines or
    // duration.
    return text;
  }
  std::int64_t lines = 0;
  std::int64_t checked = 0;
  int ports = 0;
  for (const DryRunPort& port : dry_run.ports) {
    lines += port.lines;
    checked += port.checked_lines;
    // Only ports with at least one line are counted as the job's ports.
    ports += port.lines > 0 ? 1 : 0;
  }
  line(std::string(kJobFileName) + ": " + Counted(lines, "line", "lines") + " for " +
       Counted(ports, "port", "ports") + ", " + std::to_string(checked) + " checked, in " +
       Counted(dry_run.steps, "step", "steps") + " a pass");
  // Per-port lines are printed in port-number order, from 1 to kPortCount, and ports without lines
  // are skipped.
  for (int number = 1; number <= kPortCount; ++number) {
    const DryRunPort& port = dry_run.Port(number);
    if (port.lines == 0) continue;
    line(PortName(number) + ": " + Counted(port.lines, "line", "lines") + ", " +
         std::to_string(port.checked_lines) + " checked");
  }
  for (const DryRunLine& not_sent : dry_run.not_sent) {
    const std::string where = "line " + std::to_string(not_sent.line_number) + " to " +
                              PortName(not_sent.port) + " (" +
                              WhyNotSent(model, dry_run, not_sent.port) + ")";
    line("not sent: " + where + ": " + Shown(not_sent.text));
    if (!not_sent.checks.empty()) line("check not made: " + where + ": " + ChecksText(not_sent));
  }
  // not_sent can list fewer lines than lines_not_sent counts; the rest are summed up here as "N
  // more".
  const std::int64_t unlisted =
      dry_run.lines_not_sent - static_cast<std::int64_t>(dry_run.not_sent.size());
  if (unlisted > 0) line("not sent: " + Counted(unlisted, "line", "lines") + " more");
  for (const std::string& ignored : dry_run.ignored_expectations) {
    line("check not made: " + Shown(ignored));
  }
  line("expected duration: " + Counted(dry_run.steps, "step", "steps") + " × " +
       std::to_string(dry_run.step_period_ms) + " ms × " +
       Counted(dry_run.passes, "pass", "passes") + " = " + DurationText(dry_run.duration_ms));
  // The last line sums up the pass, matching the exit status: 0 when it says every line can be
  // sent.
  if (dry_run.AllCanBeSent()) {
    line("every line can be sent and every check made");
  } else {
    line("cannot be sent: " + Counted(dry_run.lines_not_sent, "line", "lines") + " and " +
         Counted(dry_run.checks_not_made, "check", "checks") + " a pass");
  }
  return text;
}

std::string DryRunJson(const Model& model, const DryRun& dry_run) {
  Json json;
  json.Open('{');
  json.Bool("settings_read", dry_run.settings_read);
  // "" when the settings were read, so the field is always present.
  json.String("settings_problem", dry_run.settings_read ? "" : SettingsNotReadText(dry_run));
  json.Next("ports");
  json.Open('[');
  for (const PortSlot& slot : model.ports.slots) {
    // Each slot's line counts come from the dry run's entry with the same port number.
    const DryRunPort& port = dry_run.Port(slot.number);
    json.Raw("", JsonLine()
                     .String("port", slot.name)
                     .String("device", Shown(slot.device))
                     .String("settings", Shown(slot.settings.text()))
                     .Bool("available", PortCanTakeLines(slot))
                     .String("reason", ShownWhyPortCannotTakeLines(slot))
                     .Number("lines", port.lines)
                     .Number("checked_lines", port.checked_lines)
                     .Take());
  }
  json.Close(']');
  json.String("job", JobStateName(dry_run.job));
  json.String("job_problem", JobProblemText(dry_run));
  json.Next("not_sent");
  json.Open('[');
  for (const DryRunLine& not_sent : dry_run.not_sent) {
    std::vector<std::string> checks;
    for (const std::string& check : not_sent.checks) checks.push_back(Shown(check));
    json.Raw("", JsonLine()
                     .Number("line", static_cast<std::int64_t>(not_sent.line_number))
                     .String("port", PortName(not_sent.port))
                     .String("text", Shown(not_sent.text))
                     .String("reason", WhyNotSent(model, dry_run, not_sent.port))
                     .Strings("checks", checks)
                     .Take());
  }
  json.Close(']');
  // The ignored expectations are written as one array on a single line, built by hand because Json
  // puts each element on a line of its own.
  std::string ignored = "[";
  for (const std::string& each : dry_run.ignored_expectations) {
    if (ignored.size() > 1) ignored += ", ";
    AppendJsonString(ignored, Shown(each));
  }
  json.Raw("ignored_expectations", ignored + "]");
  json.Number("lines_not_sent", dry_run.lines_not_sent);
  json.Number("checks_not_made", dry_run.checks_not_made);
  json.Number("interval_ms", dry_run.interval_ms);
  json.Number("step_period_ms", dry_run.step_period_ms);
  json.Number("steps", dry_run.steps);
  json.Number("passes", dry_run.passes);
  json.Number("duration_ms", dry_run.duration_ms);
  // The same status the front end exits with, so a script can read it from the document.
  json.Number("exit_status", DryRunExitStatus(dry_run));
  json.Close('}');
  return json.Take();
}

int DryRunExitStatus(const DryRun& dry_run) {
  // Checked first: with no job, nothing else decides the status.
  if (dry_run.job != DryRunJob::Found) return kExitJobNotRun;
  return dry_run.AllCanBeSent() ? kExitChecksPassed : kExitCheckFailed;
}

DryRunOutcome CheckJob(bool json) {
  // A Model of its own, so nothing of a running program's state is read or changed.
  Model model;
  const DryRun dry_run = RunDryRun(model);
  return {json ? DryRunJson(model, dry_run) : DryRunText(model, dry_run),
          DryRunExitStatus(dry_run)};
}

}  // namespace tamarind
