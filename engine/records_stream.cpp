/*
 * Builds one JSON Lines object per record or port event: each begins as "{", members are appended
 * through two helpers that escape text with AppendJsonString, and the closing brace and LF end it.
 * The first member must go through AppendMember, because AppendNumber always writes a leading
 * comma. Absent numbers become null, while the completion and the verdict are left out entirely
 * when not given.
 */
#include "engine/records_stream.h"

#include "base/base64.h"
#include "base/escapes.h"
#include "base/port_numbering.h"
#include "base/utc_time.h"

namespace tamarind {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendMember(std::string& json, std::string_view name, std::string_view text) {
  // Only "{" written so far means this is the first member and takes no comma.
  json += json.size() > 1 ? ",\"" : "\"";
  json += name;
  json += "\":";
  AppendJsonString(json, text);
}

void AppendNumber(std::string& json, std::string_view name, std::optional<std::int64_t> number) {
  json += ",\"";
  json += name;
  json += "\":";
  json += number ? std::to_string(*number) : "null";
}

}  // namespace

void AppendJsonString(std::string& json, std::string_view text) {
  json += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      json += "\\u00";
      json += kHexDigits[byte >> 4];
      json += kHexDigits[byte & 0x0f];
    } else {
      json += c;
    }
  }
  json += '"';
}

std::string RecordJsonLine(const RecordFields& record, std::optional<AnswerCompletion> completion) {
  std::string json = "{";
  json.reserve(160 + 3 * (record.sent.size() + record.answer.size()));
  AppendMember(json, "time", UtcTimeText(record.utc_ms));
  AppendMember(json, "port", PortName(record.port));
  AppendMember(json, "sent", EncodeEscapesKeepingUtf8(record.sent));
  AppendMember(json, "sent_base64", EncodeBase64(record.sent_bytes));
  AppendMember(json, "answer", EncodeEscapes(record.answer));
  AppendMember(json, "answer_base64", EncodeBase64(record.answer));
  AppendNumber(json, "step", record.step);
  AppendNumber(json, "pass", record.pass);
  AppendNumber(json, "write_to_read_ms", record.write_to_read_ms);
  // Written only for lines with completion; its value is null when the answer never completed.
  if (completion) AppendNumber(json, "write_to_complete_ms", completion->write_to_complete_ms);
  if (record.verdict) AppendMember(json, "verdict", VerdictName(*record.verdict));
  return json + "}\n";
}

std::string PortEventJsonLine(std::int64_t utc_ms, const PortEvent& event) {
  const bool lost = event.kind == PortEvent::Kind::Lost;
  std::string json = "{";
  AppendMember(json, "time", UtcTimeText(utc_ms));
  AppendMember(json, "event", lost ? "lost" : "back");
  AppendMember(json, "port", PortName(event.number));
  AppendNumber(json, "step", event.step);
  AppendNumber(json, "pass", event.pass);
  if (lost) AppendMember(json, "reason", EncodeEscapesKeepingUtf8(event.reason));
  return json + "}\n";
}

}  // namespace tamarind
