#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_list.h"
#include "base/port_numbering.h"

namespace tamarind {

// Expectation lines in a job: "#expect TEXT" asks that the answer to the nearest job line above
// contain TEXT, "#expect-not TEXT" that it do not. TEXT is in the escape notation ("OK<0d><0a>";
// a comma is written "<2c>"). An expectation line holds no port marker, so it never reaches a
// port, and a job without such lines runs exactly as one of a program that knows nothing of them.
//
// "#until TEXT", in the same notation, says when the answer to the job line above is complete:
// once it holds TEXT (several "#until" lines under one job line: any of them). A step whose sent
// lines all have one ends as soon as every answer is complete; an answer that is not complete
// when the send interval runs out is checked as TIMEOUT. Bytes after the end of the text belong
// to the port's next answer.

inline constexpr std::string_view kExpectPrefix = "#expect ";
inline constexpr std::string_view kExpectNotPrefix = "#expect-not ";
inline constexpr std::string_view kUntilPrefix = "#until ";

// True for a line that starts with "#expect ", "#expect-not " or "#until ": such a line is never
// sent, whatever else it holds.
bool IsExpectationLine(std::string_view line);

enum class ExpectationKind { Contains, Lacks, Until };

struct Expectation {
  ExpectationKind kind = ExpectationKind::Contains;
  std::string written;  // the line as written in the job
  std::string bytes;    // its text, decoded

  // Compares bytes, not text: the answer as read from the port, before any escaping. An "#until"
  // holds when the answer holds its text.
  bool HoldsFor(std::string_view answer) const;
};

// The expectations of one job, looked up by port and step, and what was wrong with the lines
// that could not be used. Read once when the job starts: every pass is distributed from the same
// job, so the k-th line a port is sent in any pass is the same job line, and its answer is
// recorded at step k.
class JobExpectations {
 public:
  // Reads `job` (the job buffer as loaded, each line read as the queues get it). An expectation
  // line that holds a port marker (raw, or once decoded), follows no job line, or expects nothing
  // is left out and named in Problems(); the job runs without it.
  static JobExpectations Read(const LineList& job);

  // The job has expectation lines, whether or not any could be used.
  bool Asked() const { return asked_; }

  // What the answer to port `number`'s line at `step` (counted from 1) must satisfy, all of it;
  // nullptr when that line has no expectation.
  const std::vector<Expectation>* For(int number, std::int64_t step) const;

  // "TxData.txt line 4 ignored (follows no job line): #expect OK", one for each line left out;
  // past the first twenty, one line counts the rest.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  using StepAndGroup = std::pair<std::int64_t, std::size_t>;

  bool asked_ = false;
  std::vector<std::vector<Expectation>> groups_;  // one for each job line with expectations
  std::array<std::vector<StepAndGroup>, kPortCount> by_port_;  // in ascending step order
  std::vector<std::string> problems_;
};

}  // namespace tamarind
