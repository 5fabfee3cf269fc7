/*
 * Collects, per port, the answer a step awaits until one of its "#until" texts arrives. StartStep
 * clears every answer, loads each sent line's Until texts and seeds the answer with bytes kept
 * from the port's last cut. Look appends fresh reads, and Complete cuts at the earliest text end
 * and moves the rest to kept_, which the next StartStep or TakeKept hands on.
 */
#include "engine/answer_wait.h"

#include <algorithm>
#include <span>
#include <utility>

#include "ports/answer_budget.h"
#include "ports/port_channel.h"

namespace tamarind {
namespace {

std::size_t IndexOf(int number) {
  return static_cast<std::size_t>(number - 1);
}

bool LineSent(const PortSlot& slot, const RunningJob& job) {
  return slot.IsAvailable() && !job.CurrentLine(slot.number).empty() &&
         job.CurrentSent(slot.number);
}

// Appends a read to an answer, which keeps at most the answer cap; the rest is dropped.
void Append(std::string& bytes, std::string_view read) {
  // Room is zero once the cap is reached; the min keeps the subtraction from wrapping.
  const std::size_t room = kAnswerKeptBytes - std::min(kAnswerKeptBytes, bytes.size());
  bytes.append(read.substr(0, room));
}

}  // namespace

void AnswerWait::Reset() {
  *this = AnswerWait();
}

void AnswerWait::StartStep(const PortSlots& ports, const RunningJob& job, const JobChecks& checks,
                           Tick now) {
  const std::int64_t step = std::int64_t{job.step_count} + 1;
  bool any_sent = false;
  bool all_awaited = true;
  for (const PortSlot& slot : ports.slots) {
    const std::size_t index = IndexOf(slot.number);
    AwaitedAnswer& answer = answers_[index];
    // Clearing every slot first means a port without a sent line is not Awaited, so it is neither
    // watched nor holds up StepDone.
    answer = AwaitedAnswer();
    if (!LineSent(slot, job)) {
      // Whatever its device said last goes with a line that could not go out; a port without a
      // line this step keeps it for its next one.
      if (!job.CurrentLine(slot.number).empty()) kept_[index].clear();
      continue;
    }
    any_sent = true;
    if (const std::vector<Expectation>* expectations = checks.ExpectationsFor(slot.number, step)) {
      for (const Expectation& expectation : *expectations) {
        if (expectation.kind == ExpectationKind::Until) answer.until.push_back(expectation.bytes);
      }
    }
    if (!answer.Awaited()) {
      all_awaited = false;
      continue;
    }
    // Kept bytes are searched at once: awaiting "OK\r\n", an answer "OK\r\nOK\r\n" is cut after
    // four bytes, and the next step's answer completes from the kept "OK\r\n" without a read.
    answer.bytes = std::exchange(kept_[index], std::string());
    Complete(answer, kept_[index], now);
  }
  // Requiring any_sent keeps a step that sent nothing from ending early.
  every_sent_line_awaited_ = any_sent && all_awaited;
}

std::vector<PortHandle> AnswerWait::Watched(const PortSlots& ports) const {
  std::vector<PortHandle> watched;
  for (const PortSlot& slot : ports.slots) {
    const AwaitedAnswer& answer = answers_[IndexOf(slot.number)];
    if (answer.Awaited() && !answer.Finished() && !slot.handle.IsNoPort()) {
      watched.push_back(slot.handle);
    }
  }
  return watched;
}

void AnswerWait::Look(const PortSlots& ports, Tick now) {
  std::array<PortHandle, kPortCount> handles{};
  std::array<int, kPortCount> numbers{};
  std::size_t count = 0;
  for (const PortSlot& slot : ports.slots) {
    const AwaitedAnswer& answer = answers_[IndexOf(slot.number)];
    if (!answer.Awaited() || answer.Finished() || slot.handle.IsNoPort()) continue;
    handles[count] = slot.handle;
    numbers[count++] = slot.number;
  }
  if (count == 0) return;
  std::array<std::string, kPortCount> buffers;
  std::array<PortRead, kPortCount> reads;
  ReadPorts(std::span(handles).first(count), std::span(buffers).first(count),
            std::span(reads).first(count));
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = IndexOf(numbers[k]);
    AwaitedAnswer& answer = answers_[index];
    // Only reads[k].count bytes of the buffer belong to the read.
    Append(answer.bytes, std::string_view(buffers[k]).substr(0, reads[k].count));
    Complete(answer, kept_[index], now);
    // Bytes read before the loss count; the receive step notes the loss.
    if (reads[k].loss) answer.loss = std::move(reads[k].loss);
  }
}

void AnswerWait::Complete(AwaitedAnswer& answer, std::string& kept, Tick now) {
  if (answer.complete) return;
  // Each text is looked for only where it could newly end: from just before what was searched.
  std::size_t end = std::string::npos;
  for (const std::string& text : answer.until) {
    // Starting text.size() - 1 bytes before the old end finds a text split across reads: with 10
    // bytes searched and "OK\r\n", the search starts at 7.
    const std::size_t from = answer.searched - std::min(answer.searched, text.size() - 1);
    const std::size_t found = answer.bytes.find(text, from);
    // With several texts the earliest end wins, so the cut falls at the first text completed.
    if (found != std::string::npos) end = std::min(end, found + text.size());
  }
  answer.searched = answer.bytes.size();
  if (end == std::string::npos) return;
  answer.complete = true;
  answer.completed_at = now;
  // The remainder is copied out before bytes is shortened to end with the found text.
  kept.assign(answer.bytes, end);
  answer.bytes.resize(end);
}

bool AnswerWait::StepDone() const {
  if (!every_sent_line_awaited_) return false;
  return std::ranges::all_of(
      answers_, [](const AwaitedAnswer& answer) { return !answer.Awaited() || answer.Finished(); });
}

AwaitedAnswer* AnswerWait::Held(int number) {
  if (!IsPortNumber(number)) return nullptr;
  AwaitedAnswer& answer = answers_[IndexOf(number)];
  // Ports not awaited this step give nullptr so the receive step reads them itself.
  return answer.Awaited() ? &answer : nullptr;
}

std::string AnswerWait::TakeKept(int number) {
  if (!IsPortNumber(number)) return {};
  // The kept bytes are cleared as they are taken, so a second call returns "".
  return std::exchange(kept_[IndexOf(number)], std::string());
}

}  // namespace tamarind
