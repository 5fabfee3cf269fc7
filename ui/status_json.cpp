/*
 * Builds the rig's status JSON by appending into one string. A JsonObject writes its opening brace
 * when made and its closing brace when destroyed, so the nesting follows C++ scopes: an inner
 * object must go out of scope before its parent writes the next key. Members are separated by
 * commas except before the first. Key leaves the value to the caller, who appends raw JSON such as
 * an array or null.
 */
#include "ui/status_json.h"

#include <cstdint>
#include <string_view>

#include "base/escapes.h"

namespace tamarind {
namespace {

// A JSON string of bytes: escaped first, so that what is left is valid UTF-8 without control
// characters, and only the quote and the backslash need JSON's own escapes.
std::string Quoted(std::string_view bytes) {
  // The escaping comes first, so a quote or backslash left in the escaped text only needs one
  // backslash put before it.
  const std::string text = EncodeEscapesKeepingUtf8(bytes);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  // Because the closing brace is written here, early returns such as the one in PortJson still
  // leave the object closed.
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  // The key is put between quotes as it stands, without escaping, so it must be plain JSON-safe
  // text; every key here is a literal.
  void Raw(std::string_view key, std::string_view json) {
    // first_ keeps the comma off the first member, so the second call writes ,"key":value.
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    out_ += json;
  }
  void Text(std::string_view key, std::string_view bytes) { Raw(key, Quoted(bytes)); }
  void Number(std::string_view key, std::int64_t value) { Raw(key, std::to_string(value)); }
  void Bool(std::string_view key, bool value) { Raw(key, value ? "true" : "false"); }
  // Opens the value of `key`; the caller writes it.
  void Key(std::string_view key) { Raw(key, ""); }

 private:
  std::string& out_;
  bool first_ = true;
};

void PortJson(std::string& out, const WatchedPort& port) {
  JsonObject object(out);
  object.Text("name", port.name);
  object.Text("device", port.device);
  object.Text("settings", port.settings);
  object.Text("state", port.state);
  object.Text("reason", port.description);
  object.Bool("available", port.available);
  object.Number("lost_total", port.lost_total);
  object.Number("lines_sent", port.traffic.lines_sent);
  object.Number("bytes_sent", port.traffic.bytes_sent);
  object.Number("bytes_received", port.traffic.bytes_received);
  object.Key("last_record");
  // With no last time the record is null, and the return still closes the port object through its
  // destructor.
  if (port.traffic.last_time.empty()) {
    out += "null";
    return;
  }
  JsonObject record(out);
  record.Text("time", port.traffic.last_time);
  record.Text("line", port.traffic.last_line);
  record.Text("answer", port.traffic.last_answer);
}

}  // namespace

std::string StatusJson(const RigSnapshot& rig) {
  std::string out;
  {
    JsonObject status(out);
    status.Text("program", rig.program);
    status.Text("version", rig.version);
    status.Text("folder", rig.folder);
    status.Key("job");
    {
      JsonObject job(out);
      job.Bool("running", rig.job_running);
      job.Number("number", rig.job_number);
      job.Number("step", rig.step);
      job.Number("steps", rig.steps);
      job.Number("pass", rig.pass);
      job.Number("passes", rig.passes);
      job.Number("checked", rig.job_checked);
      job.Number("failed", rig.job_failed);
    }
    status.Number("jobs_completed", rig.jobs_completed_total);
    status.Number("steps_total", rig.steps_total);
    status.Key("ports");
    // Arrays are written by hand after Key, with commas only between elements; an empty list gives
    // [].
    out += '[';
    for (std::size_t i = 0; i < rig.ports.size(); ++i) {
      if (i > 0) out += ',';
      PortJson(out, rig.ports[i]);
    }
    out += ']';
    status.Key("latest_records");
    out += '[';
    for (std::size_t i = 0; i < rig.latest_records.size(); ++i) {
      if (i > 0) out += ',';
      out += Quoted(rig.latest_records[i]);
    }
    out += ']';
  }
  out += '\n';
  return out;
}

}  // namespace tamarind
