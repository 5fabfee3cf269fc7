// The records stream, line by line: the exact bytes of a record and of the port events, and any
// line text, however hostile, read back unchanged by a standard JSON parser.
#include "engine/records_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_access.h"
#include "testing/report_readers.h"
#include "testing/scratch_dir.h"

namespace tamarind {
namespace {

using testing::RunReader;
using testing::ScratchDir;

// Milliseconds since the Unix epoch; the .123 tail shows that every "time" field keeps
// milliseconds.
constexpr std::int64_t kNoon = 1'796'992'496'123;  // 2026-12-11T12:34:56.123Z

// One table row: name labels the case in messages and test names, line is what the stream code
// produced, and json holds the exact bytes expected.
struct LineCase {
  const char* name;
  std::string line;
  std::string json;
};

// Googletest prints a failing parameter through this, so only the case name shows instead of the
// raw line bytes.
void PrintTo(const LineCase& row, std::ostream* out) {
  *out << row.name;
}

// Each row of the table below runs as its own test case.
class RecordsStreamLine : public ::testing::TestWithParam<LineCase> {};

// Every expected string ends in a single LF, so an extra or missing terminator fails the match.
TEST_P(RecordsStreamLine, IsOneJsonObjectEndedByLf) {
  EXPECT_EQ(GetParam().line, GetParam().json);
}

// The rows show which keys drop out: verdict vanishes when absent, write_to_read_ms becomes null,
// the port is written as its COM name, control bytes in answer appear as <0d><0a> text beside the
// base64 of the raw bytes, and a back event omits its reason even when one is given.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordsStreamLine,
    ::testing::Values(
        LineCase{"checked_record",
                 RecordJsonLine({.utc_ms = kNoon,
                                 .port = 1,
                                 .sent = "COM1,ATZ<0d>",
                                 .sent_bytes = "ATZ\r",
                                 .answer = "OK\r\n",
                                 .step = 1,
                                 .pass = 2,
                                 .write_to_read_ms = 203,
                                 .verdict = CheckVerdict::Pass}),
                 R"({"time":"2026-12-11T12:34:56.123Z","port":"COM1","sent":"COM1,ATZ<0d>",)"
                 R"("sent_base64":"QVRaDQ==","answer":"OK<0d><0a>","answer_base64":"T0sNCg==",)"
                 R"("step":1,"pass":2,"write_to_read_ms":203,"verdict":"PASS"})"
                 "\n"},
        LineCase{"line_without_checks_never_written",
                 RecordJsonLine({.utc_ms = kNoon,
                                 .port = 30,
                                 .sent = "COM30,x",
                                 .sent_bytes = "",
                                 .answer = "",
                                 .step = 7,
                                 .pass = 1,
                                 .write_to_read_ms = std::nullopt,
                                 .verdict = std::nullopt}),
                 R"({"time":"2026-12-11T12:34:56.123Z","port":"COM30","sent":"COM30,x",)"
                 R"("sent_base64":"","answer":"","answer_base64":"","step":7,"pass":1,)"
                 R"("write_to_read_ms":null})"
                 "\n"},
        LineCase{"not_sent",
                 RecordJsonLine({.utc_ms = kNoon,
                                 .port = 2,
                                 .sent = "COM2,a",
                                 .sent_bytes = "",
                                 .answer = "",
                                 .step = 1,
                                 .pass = 1,
                                 .write_to_read_ms = std::nullopt,
                                 .verdict = CheckVerdict::NotSent}),
                 R"({"time":"2026-12-11T12:34:56.123Z","port":"COM2","sent":"COM2,a",)"
                 R"("sent_base64":"","answer":"","answer_base64":"","step":1,"pass":1,)"
                 R"("write_to_read_ms":null,"verdict":"NOT SENT"})"
                 "\n"},
        LineCase{"port_lost",
                 PortEventJsonLine(kNoon, {PortEvent::Kind::Lost, 2, 4, 1, "Input/output error"}),
                 R"({"time":"2026-12-11T12:34:56.123Z","event":"lost","port":"COM2","step":4,)"
                 R"("pass":1,"reason":"Input/output error"})"
                 "\n"},
        LineCase{"port_back", PortEventJsonLine(kNoon, {PortEvent::Kind::Back, 2, 9, 1, "ignored"}),
                 R"({"time":"2026-12-11T12:34:56.123Z","event":"back","port":"COM2","step":9,)"
                 R"("pass":1})"
                 "\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// What Python's json module reads back from a line whose job line holds JSON's own quote and
// backslash, control bytes, a UTF-8 character and a stray byte.
TEST(RecordsStreamText, ReadsBackUnchangedInAStandardParser) {
  ScratchDir scratch;
  // The literal "<0d>" text, DEL and the two-byte é must pass through, while \x01 and the stray
  // \xff must come back as <01> and <ff>.
  const std::string sent = "COM1,say \"hi\" \\ <0d>\x01\x7f\xc3\xa9\xff";
  // The length is given because the NUL byte would otherwise end the string after two characters.
  const std::string answer = std::string("\"\\\0\x80", 4);
  ASSERT_TRUE(AppendToFile("records.jsonl", RecordJsonLine({.utc_ms = kNoon,
                                                            .port = 1,
                                                            .sent = sent,
                                                            .sent_bytes = "say",
                                                            .answer = answer,
                                                            .step = 1,
                                                            .pass = 1,
                                                            .write_to_read_ms = 1,
                                                            .verdict = std::nullopt}))
                  .ok);
  // Python decodes the file as strict UTF-8, so the line must be valid UTF-8 after escaping; it
  // then prints sent, answer and the decoded answer_base64 joined by bars.
  const testing::ReaderRun read = RunReader(
      "python3", {"-c",
                  "import json,sys,base64\n"
                  "r=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\n"
                  "sys.stdout.buffer.write(r['sent'].encode()+b'|'+r['answer'].encode()+b'|'+"
                  "base64.b64decode(r['answer_base64']))",
                  "records.jsonl"});
  // A non-zero status means the parse failed, and the reader's output is shown to explain it.
  EXPECT_EQ(read.status, 0) << read.output;
  // The text fields read back with NUL and \x80 as <00> and <80>, while answer_base64 returns the
  // four raw bytes unchanged.
  EXPECT_EQ(read.output, "COM1,say \"hi\" \\ <0d><01>\x7f\xc3\xa9<ff>|\"\\<00><80>|" + answer);
}

}  // namespace
}  // namespace tamarind
