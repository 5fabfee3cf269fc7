/*
 * Builds the Prometheus text exposition of one RigSnapshot. An Exposition appends HELP and TYPE
 * lines and samples to one string, and MetricsText writes the families in a fixed order, then
 * takes the text. The order runs from program info and the job and step counters through the step
 * lateness histogram and the check counters to one sample per watched port for each port family,
 * and ends with the latest job. Doubles get the shortest text that reads back the same, integers
 * plain decimal, and label values are escaped before going between quotes.
 */
#include "ui/metrics_text.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace tamarind {
namespace {

// A number as Prometheus reads it: the shortest text that reads back as the same value.
std::string Number(double value) {
  char text[32];
  // to_chars with no format gives the shortest round-trip text, e.g. 0.1 → "0.1" and 2.0 → "2"; 32
  // characters hold any double.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}
std::string Number(std::int64_t value) {
  return std::to_string(value);
}

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    // A backslash or double quote gets a backslash in front, e.g. a"b → a\"b. A line feed becomes
    // the two characters \n and is not copied itself.
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

class Exposition {
 public:
  // A family's HELP and TYPE lines must come before its samples, so every family starts with this
  // call.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += help;
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
  }
  void Sample(std::string_view name, std::string_view labels, const std::string& value) {
    text_ += name;
    // Empty labels give a sample with no braces, e.g. "tamarind_steps_total 42".
    if (!labels.empty()) {
      text_ += '{';
      text_ += labels;
      text_ += '}';
    }
    text_ += ' ';
    text_ += value;
    text_ += '\n';
  }
  template <typename Value>
  void Single(std::string_view name, std::string_view type, std::string_view help, Value value) {
    Family(name, type, help);
    Sample(name, {}, Number(value));
  }
  template <typename ValueOf>
  void PerPort(const RigSnapshot& rig, std::string_view name, std::string_view type,
               std::string_view help, ValueOf value_of) {
    Family(name, type, help);
    for (const WatchedPort& port : rig.ports) {
      // One sample per port, labelled with its escaped name. With no ports, the family has its
      // HELP and TYPE lines only.
      Sample(name, "port=\"" + LabelValue(port.name) + "\"", Number(value_of(port)));
    }
  }
  // Moves the text out, leaving text_ valid but unspecified, so this is the last call.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string MetricsText(const RigSnapshot& rig) {
  Exposition out;
  out.Family("tamarind_info", "gauge", "Which Tamarind serves these metrics (always 1).");
  // The info sample's value is always "1"; what it tells is in its program and version labels.
  out.Sample(
      "tamarind_info",
      "program=\"" + LabelValue(rig.program) + "\",version=\"" + LabelValue(rig.version) + "\"",
      "1");
  out.Single("tamarind_job_running", "gauge", "1 while a job runs, else 0.",
             std::int64_t{rig.job_running ? 1 : 0});
  out.Single("tamarind_jobs_completed_total", "counter", "Jobs run to their end.",
             rig.jobs_completed_total);
  out.Single("tamarind_steps_total", "counter", "Steps whose lines went out.", rig.steps_total);

  const StepLateness& late = rig.step_late;
  out.Family("tamarind_step_late_seconds", "histogram",
             "How late each step's lines went out against its tick.");
  // One bucket per bound in kBounds, labelled with the bound's shortest text, e.g. a bound of 0.5
  // gives le="0.5". The +Inf bucket and _count both take late.count, so every observation falls in
  // +Inf.
  for (std::size_t i = 0; i < StepLateness::kBounds.size(); ++i) {
    out.Sample("tamarind_step_late_seconds_bucket",
               "le=\"" + Number(StepLateness::kBounds[i]) + "\"", Number(late.at_most[i]));
  }
  out.Sample("tamarind_step_late_seconds_bucket", "le=\"+Inf\"", Number(late.count));
  out.Sample("tamarind_step_late_seconds_sum", {}, Number(late.sum_seconds));
  out.Sample("tamarind_step_late_seconds_count", {}, Number(late.count));

  out.Single("tamarind_checks_total", "counter", "Answers checked against the job's expectations.",
             rig.checks_total);
  out.Single("tamarind_check_failures_total", "counter",
             "Checks that failed, lines not sent included.", rig.check_failures_total);

  out.PerPort(rig, "tamarind_port_available", "gauge",
              "1 when the port could be opened at start-up, else 0.",
              [](const WatchedPort& port) { return std::int64_t{port.available ? 1 : 0}; });
  out.PerPort(rig, "tamarind_port_lost_total", "counter", "Times the port's device went away.",
              [](const WatchedPort& port) { return port.lost_total; });
  out.PerPort(rig, "tamarind_port_sent_bytes_total", "counter", "Bytes written to the port.",
              [](const WatchedPort& port) { return port.traffic.bytes_sent; });
  out.PerPort(rig, "tamarind_port_received_bytes_total", "counter", "Bytes read from the port.",
              [](const WatchedPort& port) { return port.traffic.bytes_received; });
  out.PerPort(rig, "tamarind_port_lines_sent_total", "counter", "Job lines written to the port.",
              [](const WatchedPort& port) { return port.traffic.lines_sent; });
  out.PerPort(rig, "tamarind_port_last_answer_timestamp_seconds", "gauge",
              "When the port's latest answer was read, in seconds since 1970 UTC; 0 before.",
              [](const WatchedPort& port) {
                // Milliseconds become fractional seconds, e.g. 1500 → 1.5, so the family is
                // written with double text.
                return static_cast<double>(port.traffic.last_answer_utc_ms) / 1000;
              });

  out.Single("tamarind_last_job_end_timestamp_seconds", "gauge",
             "When the latest job ended, in seconds since 1970 UTC; 0 before the first.",
             rig.last_job_end_seconds);
  out.Single("tamarind_last_job_success", "gauge",
             "1 when the latest job passed every check and was handed back, 0 when not; 0 "
             "before the first.",
             std::int64_t{rig.last_job_success.value_or(false) ? 1 : 0});
  return out.Take();
}

}  // namespace tamarind
