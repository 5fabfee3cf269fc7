#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/checked_answer.h"
#include "engine/port_slot.h"

namespace tamarind {

// The records of a job as JSON Lines, for programs that analyse timing: one object a line, each
// line ended by LF, written beside the receive log (whose own lines do not change). Every text is
// valid UTF-8: the line and the answer in the log's escape notation (bytes that are no UTF-8
// character escaped as well), and the raw bytes once more in base64.
//
//   {"time":"2026-12-11T12:34:56.123Z","port":"COM1","sent":"COM1,ATZ<0d>","sent_base64":"QVRaDQ==",
//    "answer":"OK<0d><0a>","answer_base64":"T0sNCg==","step":1,"pass":1,"write_to_read_ms":203,
//    "verdict":"PASS"}
//   {"time":"…","port":"COM1",…,"write_to_read_ms":9,"write_to_complete_ms":6,"verdict":"PASS"}
//   {"time":"…","event":"lost","port":"COM2","step":4,"pass":1,"reason":"Input/output error"}
//   {"time":"…","event":"back","port":"COM2","step":9,"pass":1}

// Appends `text`, which must already be valid UTF-8, as a JSON string: quotes and backslashes
// escaped, control characters as \u00hh.
void AppendJsonString(std::string& json, std::string_view text);

// One record, as the receive log has it, with what the log cannot say.
struct RecordFields {
  std::int64_t utc_ms = 0;                       // when the answer was read (UtcTimeText)
  int port = 0;                                  // 1 … 30
  std::string_view sent;                         // the job line as written
  std::string_view sent_bytes;                   // the bytes written to the port
  std::string_view answer;                       // the bytes read
  std::int64_t step = 0;                         // counted from 1
  std::int64_t pass = 0;                         // counted from 1
  std::optional<std::int64_t> write_to_read_ms;  // null when the line was not written
  std::optional<CheckVerdict> verdict;           // left out when the line had no checks
};

// For a line with "#until" lines only: from the write to the moment the answer held one of their
// texts, nothing when it never did.
struct AnswerCompletion {
  std::optional<std::int64_t> write_to_complete_ms;
};

// The record's line, LF included; with `completion`, "write_to_complete_ms" (null when the
// answer never was complete) before the verdict.
std::string RecordJsonLine(const RecordFields& record,
                           std::optional<AnswerCompletion> completion = std::nullopt);

// A port lost or back at its step and pass, told at `utc_ms`, LF included; the reason (the
// system's words) is written for a loss only.
std::string PortEventJsonLine(std::int64_t utc_ms, const PortEvent& event);

}  // namespace tamarind
