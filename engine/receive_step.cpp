#include "engine/receive_step.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/escapes.h"
#include "engine/job_log.h"
#include "engine/records_box.h"

namespace tamarind {
namespace {

// "time,line,answer,step,pass". The answer is kept whole, however long; the counters are shown
// one higher than counted, in 64 bits so that no count can overflow on the way.
std::string MakeRecord(const Model& model, const std::string& line, const std::string& answer) {
  const std::int64_t step = std::int64_t{model.step_count} + 1;
  const std::int64_t pass = std::int64_t{model.pass_count} + 1;
  std::string record = model.clock->TimeText();
  record.reserve(record.size() + line.size() + answer.size() + 32);
  record += ',';
  record += line;
  record += ',';
  record += answer;
  record += ',';
  record += std::to_string(step);
  record += ',';
  record += std::to_string(pass);
  return record;
}

// Reads what the slot has answered and adds its record to `lines`, after a CR LF when `lines`
// already holds one; a slot that is skipped adds nothing.
void AddRecord(Model& model, PortSlot& slot, PortHandle handle, std::string& lines) {
  if (!slot.IsAvailable()) return;
  // An empty current line means the queue was found empty at the last send step.
  if (slot.current_line.empty()) return;
  std::string buffer;
  const std::size_t count = ReadPort(handle, buffer).count;
  const std::string_view bytes = std::string_view(buffer).substr(0, count);
  if (!lines.empty()) lines += "\r\n";
  lines += MakeRecord(model, slot.current_line, EncodeEscapes(bytes));
  model.checks.Check(slot.number, slot.current_line, bytes, std::int64_t{model.step_count} + 1,
                     std::int64_t{model.pass_count} + 1);
}

// The records go to the receive log in one append and to Me1 in one append.
void RecordLines(Model& model, const std::string& lines) {
  if (lines.empty()) return;
  AppendJobLog(model, lines);
  ShowRecords(model, lines);
}

}  // namespace

void ReceiveStep(Model& model, PortSlot& slot, PortHandle handle) {
  std::string lines;
  AddRecord(model, slot, handle, lines);
  RecordLines(model, lines);
}

void ReceiveAllPorts(Model& model) {
  std::string lines;
  for (PortSlot& slot : model.slots) AddRecord(model, slot, slot.handle, lines);
  RecordLines(model, lines);
}

}  // namespace tamarind
