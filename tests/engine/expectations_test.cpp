/*
 * Tests how a job's text becomes per-port, per-step expectations and how each expectation judges
 * an answer's bytes. A table case runs the job text through JobOf and JobExpectations::Read, then
 * AllExpectations turns every non-null For(port, step) result into a map that is compared whole
 * with the case's map, alongside the problem messages and Asked(). The Holds test builds a
 * two-line job by appending lines, takes the single expectation at port 1, step 1, and asks
 * HoldsFor about raw answer strings, some holding NULs and high bytes.
 */
#include "engine/expectations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tamarind {
namespace {

using PortStep = std::pair<int, std::int64_t>;

// One table case. Each entry in problems must be the start of the matching message once
// "TxData.txt " is put before it, so messages may carry more text after it. asked stays true
// unless a case lists false.
struct ReadRow {
  const char* name;
  const char* job;
  // Every (port, step) that has expectations, with the lines as written; all others have none.
  std::map<PortStep, std::vector<std::string>> expected;
  std::vector<std::string> problems;
  bool asked = true;  // the job has expectation lines
};

// Wraps a literal job text in a LineList through SetText, the form Read takes.
LineList JobOf(const char* text) {
  LineList job;
  job.SetText(text);
  return job;
}

// Asks For about every port from 1 to kPortCount and every step from 0 to 8; a null result means
// that pair has none and leaves it out of the map. Step 0 is included so an expectation put at
// step 0 by mistake shows up as a mismatch; the table's jobs reach step 2 at most.
std::map<PortStep, std::vector<std::string>> AllExpectations(const JobExpectations& read) {
  std::map<PortStep, std::vector<std::string>> found;
  for (int port = 1; port <= kPortCount; ++port) {
    for (std::int64_t step = 0; step <= 8; ++step) {
      const std::vector<Expectation>* expectations = read.For(port, step);
      if (expectations == nullptr) continue;
      for (const Expectation& expectation : *expectations) {
        found[{port, step}].push_back(expectation.written);
      }
    }
  }
  return found;
}

// Steps count per port: in "COM1,a / COM2,b / COM1,c", COM2,b is COM2's step 1 and COM1,c is
// COM1's step 2, so "#expect B" lands at (2, 1) and "#expect-not C" at (1, 2).
TEST(ExpectationsTest, EachAppliesToTheJobLineAboveAtItsStepOnEveryPortItReaches) {
  const ReadRow rows[] = {
      {"one expectation", "COM3,ATZ<0d>\r\n#expect OK", {{{3, 1}, {"#expect OK"}}}, {}},
      {"steps are counted per port",
       "COM1,a\r\nCOM2,b\r\n#expect B\r\nCOM1,c\r\n#expect-not C",
       {{{2, 1}, {"#expect B"}}, {{1, 2}, {"#expect-not C"}}},
       {}},
      {"a line reaching two ports is checked on both",
       "COM1,COM2,x\r\n#expect OK",
       {{{1, 1}, {"#expect OK"}}, {{2, 1}, {"#expect OK"}}},
       {}},
      {"several lines, all for one job line",
       "COM5,x\r\n#expect OK\r\n#expect-not ERROR\r\n#expect <0d>",
       {{{5, 1}, {"#expect OK", "#expect-not ERROR", "#expect <0d>"}}},
       {}},
      {"a raw comma without a marker is text",
       "COM5,x\r\n#expect 1,2",
       {{{5, 1}, {"#expect 1,2"}}},
       {}},
      {"not expectation lines: no space, wrong case, leading blank",
       "COM1,x\r\n#expectOK\r\n#EXPECT OK\r\n #expect OK",
       {},
       {},
       false},
      {"before the first job line",
       "#expect OK\r\nCOM1,x",
       {},
       {"line 1 ignored (follows no job line)"}},
      {"after a line without a marker",
       "COM1,x\r\n# a comment\r\n#expect OK",
       {},
       {"line 3 ignored (follows no job line)"}},
      {"after a blank line",
       "COM1,x\r\n\r\n#expect OK",
       {},
       {"line 3 ignored (follows no job line)"}},
      {"a marker in the text",
       "COM1,x\r\n#expect COM3,OK\r\n#expect OK",
       {{{1, 1}, {"#expect OK"}}},
       {"line 2 ignored (it holds the port marker \"COM3,\"; write the comma as <2c>)"}},
      {"a marker written with <2c> is no marker: it may be expected in an answer",
       "COM1,x\r\n#expect-not COM30<2c>\r\nCOM2,y\r\n#expect COM2<2c>ATZ",
       {{{1, 1}, {"#expect-not COM30<2c>"}}, {{2, 1}, {"#expect COM2<2c>ATZ"}}},
       {}},
      {"a marker before any job line is named as a marker",
       "#expect COM2,x\r\nCOM2,y",
       {},
       {"line 1 ignored (it holds the port marker \"COM2,\"; write the comma as <2c>)"}},
      {"an empty text", "COM1,x\r\n#expect ", {}, {"line 2 ignored (expects nothing)"}},
      {"#until lines join the line's expectations, any number of them",
       "COM1,x\r\n#until OK<0d><0a>\r\n#until ERROR<0d><0a>\r\n#expect OK",
       {{{1, 1}, {"#until OK<0d><0a>", "#until ERROR<0d><0a>", "#expect OK"}}},
       {}},
      {"#until waits for something, and holds no marker",
       "COM1,x\r\n#until \r\n#until COM3,OK\r\n#untilOK",
       {},
       {"line 2 ignored (waits for nothing)",
        "line 3 ignored (it holds the port marker \"COM3,\"; write the comma as <2c>)"}},
  };
  for (const ReadRow& row : rows) {
    const JobExpectations read = JobExpectations::Read(JobOf(row.job));
    EXPECT_EQ(AllExpectations(read), row.expected) << row.name;
    // The count is asserted first so the loop below never indexes past Problems(); a mismatch
    // stops the whole test, not only this row.
    ASSERT_EQ(read.Problems().size(), row.problems.size()) << row.name;
    for (std::size_t k = 0; k < row.problems.size(); ++k) {
      EXPECT_TRUE(read.Problems()[k].starts_with("TxData.txt " + row.problems[k]))
          << row.name << ": " << read.Problems()[k];
    }
    EXPECT_EQ(read.Asked(), row.asked) << row.name;
  }
}

TEST(ExpectationsTest, ProblemsNameTwentyLinesAndCountTheRest) {
  std::string job = "\r\n";
  for (int k = 0; k < 25; ++k) job += "#expect OK\r\n";
  const JobExpectations read = JobExpectations::Read(JobOf(job.c_str()));
  ASSERT_EQ(read.Problems().size(), 21u);
  EXPECT_EQ(read.Problems()[19], "TxData.txt line 21 ignored (follows no job line): #expect OK");
  EXPECT_EQ(read.Problems()[20], "TxData.txt: 5 more expectation lines ignored");
}

// One HoldsFor case: the expectation line, the answer bytes, and whether the expectation should
// hold.
struct HoldsRow {
  const char* name;
  const char* line;
  std::string answer;
  bool holds;
};

// Per the rows, lower-case <hh> becomes that byte while upper-case <0D> stays the four characters,
// and the answers are built with a length so an inner NUL is kept.
TEST(ExpectationsTest, HoldsComparesTheAnswerBytes) {
  const HoldsRow rows[] = {
      {"contains", "#expect OK<0d><0a>", "\r\nOK\r\n", true},
      {"does not contain", "#expect OK", "ERROR\r\n", false},
      {"lacks", "#expect-not ERROR", "OK\r\n", true},
      {"does not lack", "#expect-not ERROR", "+CME ERROR: 3", false},
      {"no answer contains nothing", "#expect OK", "", false},
      {"no answer lacks everything", "#expect-not OK", "", true},
      {"a NUL and high bytes", "#expect <00><ff><0d>", std::string("a\0\xff\r", 4), true},
      {"a NUL is not the end of the answer", "#expect z", std::string("\0z", 2), true},
      {"a comma written <2c>", "#expect 1<2c>2", "1,2", true},
      {"a port marker written <2c>", "#expect COM2<2c>ATZ", "COM2,ATZ\r\nOK", true},
      {"upper-case hex is text", "#expect <0D>", "\r", false},
      {"upper-case hex matches its text", "#expect <0D>", "<0D>", true},
      {"case matters", "#expect ok", "OK", false},
      {"a Shift-JIS character", "#expect <82><a0>", "\x82\xa0", true},
  };
  for (const HoldsRow& row : rows) {
    LineList job;
    // The job is built by Append, one line at a time, so the expectation always sits under COM1's
    // first line, port 1 step 1.
    job.Append("COM1,x");
    job.Append(row.line);
    const JobExpectations read = JobExpectations::Read(job);
    const std::vector<Expectation>* expectations = read.For(1, 1);
    ASSERT_NE(expectations, nullptr) << row.name;
    ASSERT_EQ(expectations->size(), 1u) << row.name;
    EXPECT_EQ(expectations->front().HoldsFor(row.answer), row.holds) << row.name;
  }
}

}  // namespace
}  // namespace tamarind
