#include "engine/expectations.h"

#include <algorithm>
#include <bitset>
#include <limits>
#include <optional>

#include "base/escapes.h"
#include "base/file_names.h"
#include "engine/port_markers.h"

namespace tamarind {
namespace {

// A job may hold any number of bad lines; the window's tooltip and standard error name this many
// and count the rest.
constexpr std::size_t kProblemsNamed = 20;

constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();

std::optional<Expectation> ParseExpectation(std::string_view line) {
  Expectation expectation;
  std::string_view text;
  if (line.starts_with(kExpectPrefix)) {
    text = line.substr(kExpectPrefix.size());
  } else if (line.starts_with(kExpectNotPrefix)) {
    expectation.kind = ExpectationKind::Lacks;
    text = line.substr(kExpectNotPrefix.size());
  } else if (line.starts_with(kUntilPrefix)) {
    expectation.kind = ExpectationKind::Until;
    text = line.substr(kUntilPrefix.size());
  } else {
    return std::nullopt;
  }
  expectation.written = line;
  expectation.bytes = DecodeEscapes(text);
  return expectation;
}

// "COM3," for the lowest port marked.
std::string FirstMarker(const std::bitset<kPortCount + 1>& marked) {
  for (int number = 1; number <= kPortCount; ++number) {
    if (marked.test(static_cast<std::size_t>(number))) return PortName(number) + ",";
  }
  return "";
}

// Why the expectation cannot be used, or "" when it can.
std::string Refusal(const Expectation& expectation, bool follows_job_line) {
  // A marker in the line as written would send it to that port: refused before anything else. One
  // written in escapes ("COM2<2c>") is no job line and may be expected in an answer.
  const auto raw_marks = PortsMarkedIn(expectation.written);
  if (raw_marks.any()) {
    return "it holds the port marker \"" + FirstMarker(raw_marks) + "\"; write the comma as <2c>";
  }
  if (!follows_job_line) return "follows no job line";
  if (expectation.bytes.empty()) {
    return expectation.kind == ExpectationKind::Until ? "waits for nothing" : "expects nothing";
  }
  return "";
}

}  // namespace

bool IsExpectationLine(std::string_view line) {
  return line.starts_with(kExpectPrefix) || line.starts_with(kExpectNotPrefix) ||
         line.starts_with(kUntilPrefix);
}

bool Expectation::HoldsFor(std::string_view answer) const {
  const bool found = answer.find(bytes) != std::string_view::npos;
  return kind == ExpectationKind::Lacks ? !found : found;
}

JobExpectations JobExpectations::Read(const LineList& job) {
  JobExpectations read;
  std::array<std::int64_t, kPortCount + 1> lines_of_port{};  // job lines each port gets so far
  std::bitset<kPortCount + 1> ports_of_line;  // of the job line the expectations follow
  bool follows_job_line = false;
  std::size_t group = kNoGroup;  // of that job line, once it has an expectation
  std::size_t ignored = 0;

  const std::size_t count = job.Count();
  for (std::size_t index = 0; index < count; ++index) {
    // Read as the queues get it, cut to its first 4096 bytes, without a copy: a job may be huge.
    const std::string_view line =
        std::string_view(job.WholeLine(index)).substr(0, LineList::kMaxLineRead);
    if (std::optional<Expectation> expectation = ParseExpectation(line)) {
      read.asked_ = true;
      const std::string why = Refusal(*expectation, follows_job_line);
      if (!why.empty()) {
        if (read.problems_.size() < kProblemsNamed) {
          read.problems_.push_back(std::string(kJobFileName) + " line " +
                                   std::to_string(index + 1) + " ignored (" + why +
                                   "): " + std::string(line));
        }
        ++ignored;
        continue;
      }
      if (group == kNoGroup) {
        group = read.groups_.size();
        read.groups_.emplace_back();
        for (std::size_t bit = 1; bit <= kPortCount; ++bit) {
          if (!ports_of_line.test(bit)) continue;
          read.by_port_[bit - 1].emplace_back(lines_of_port[bit], group);
        }
      }
      read.groups_[group].push_back(std::move(*expectation));
      continue;
    }
    ports_of_line = PortsMarkedIn(line);
    follows_job_line = ports_of_line.any();
    group = kNoGroup;
    for (std::size_t bit = 1; bit <= kPortCount; ++bit) {
      if (ports_of_line.test(bit)) ++lines_of_port[bit];
    }
  }
  if (ignored > kProblemsNamed) {
    read.problems_.push_back(std::string(kJobFileName) + ": " +
                             std::to_string(ignored - kProblemsNamed) +
                             " more expectation lines ignored");
  }
  return read;
}

const std::vector<Expectation>* JobExpectations::For(int number, std::int64_t step) const {
  if (!IsPortNumber(number)) return nullptr;
  const auto& steps = by_port_[static_cast<std::size_t>(number - 1)];
  const auto found = std::ranges::lower_bound(steps, step, {}, &StepAndGroup::first);
  if (found == steps.end() || found->first != step) return nullptr;
  return &groups_[found->second];
}

}  // namespace tamarind
