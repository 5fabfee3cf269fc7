/*
 * Builds a JUnit XML document from a job's checked answers and writes it by atomic replacement.
 * JUnitReportText sorts the checks into one bucket per port and tallies each port and the whole
 * job with Tally. It then emits a testsuite for each port with checks, in ascending port order,
 * and a testcase per check in recorded order. XmlText escapes every free text, and Seconds formats
 * millisecond totals. A check whose port is not a valid port number is left out of every count.
 */
#include "engine/junit_report.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/escapes.h"
#include "base/file_access.h"
#include "base/port_numbering.h"

namespace tamarind {
namespace {

// `text` for an attribute value or element content: the markup characters as entities, anything
// that is no XML character in escape notation.
std::string XmlText(std::string_view text) {
  // Escape notation first, then entities, so that every character the escape notation produces is
  // made markup-safe as well.
  const std::string safe = EncodeEscapesKeepingUtf8(text);
  std::string xml;
  // Room for a quarter more as a guess at entity growth; appending past it only reallocates.
  xml.reserve(safe.size() + safe.size() / 4);
  for (const char c : safe) {
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '"':
        xml += "&quot;";
        break;
      case '\'':
        xml += "&apos;";
        break;
      default:
        xml += c;
    }
  }
  return xml;
}

std::string Seconds(std::int64_t milliseconds) {
  // The fraction is padded to three digits by adding 1000 and dropping the leading 1: 2045 ms
  // gives "2." and "1045", so "2.045"; 7 ms gives "0.007".
  std::string text = std::to_string(milliseconds / 1000) + '.';
  const std::string fraction = std::to_string(1000 + milliseconds % 1000);
  return text + fraction.substr(1);
}

struct Tally {
  std::int64_t tests = 0;
  std::int64_t failures = 0;
  std::int64_t milliseconds = 0;

  void Add(const CheckedAnswer& check) {
    ++tests;
    // Every verdict but Pass counts as a failure, NotSent and Timeout included; only positive
    // times add to the suite time.
    if (check.verdict != CheckVerdict::Pass) ++failures;
    if (check.write_to_read_ms && *check.write_to_read_ms > 0)
      milliseconds += *check.write_to_read_ms;
  }
};

std::string Counts(const Tally& tally) {
  return " tests=\"" + std::to_string(tally.tests) + "\" failures=\"" +
         std::to_string(tally.failures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
         Seconds(tally.milliseconds) + '"';
}

std::string TestCase(const CheckedAnswer& check) {
  const std::string port = PortName(check.port);
  std::string xml = "    <testcase name=\"" + XmlText(check.sent) + " (step " +
                    std::to_string(check.step) + ", pass " + std::to_string(check.pass) +
                    ")\" classname=\"" + port + "\" time=\"" +
                    Seconds(check.write_to_read_ms.value_or(0)) + '"';
  // A passing check is a self-closed element with no failure child.
  if (check.verdict == CheckVerdict::Pass) return xml + "/>\n";
  const std::string_view verdict = VerdictName(check.verdict);
  std::string why = "the answer does not hold " + check.expected;
  if (check.verdict == CheckVerdict::NotSent) {
    why = "the line was not sent, so its answer could not be checked";
  } else if (check.verdict == CheckVerdict::Timeout) {
    why = "no " + check.until + " within " + std::to_string(check.step_timeout_ms) + " ms";
  }
  xml += ">\n      <failure message=\"" + XmlText(why) + "\" type=\"" + std::string(verdict) +
         "\">sent: " + XmlText(check.sent) + "\nexpected: " + XmlText(check.expected) +
         "\nanswer: " + XmlText(EncodeEscapes(check.answer));
  // The kept answer is shorter than what the port gave, so the report says how much was dropped.
  if (check.answer.size() < check.answer_length) {
    xml += "…\n(only the first " + std::to_string(check.answer.size()) + " of its " +
           std::to_string(check.answer_length) + " bytes are in this report)";
  }
  xml += "</failure>\n    </testcase>\n";
  return xml;
}

}  // namespace

std::string JUnitReportText(const std::vector<CheckedAnswer>& checks) {
  std::array<Tally, kPortCount> ports{};
  std::array<std::vector<const CheckedAnswer*>, kPortCount> by_port;
  Tally job;
  for (const CheckedAnswer& check : checks) {
    if (!IsPortNumber(check.port)) continue;
    // Ports are numbered from 1, so port n is in slot n-1.
    const auto index = static_cast<std::size_t>(check.port - 1);
    ports[index].Add(check);
    by_port[index].push_back(&check);
    job.Add(check);
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tamarind\"" +
                    Counts(job) + ">\n";
  for (int number = 1; number <= kPortCount; ++number) {
    const Tally& port = ports[static_cast<std::size_t>(number - 1)];
    if (port.tests == 0) continue;
    xml += "  <testsuite name=\"" + PortName(number) + '"' + Counts(port) + ">\n";
    for (const CheckedAnswer* check : by_port[static_cast<std::size_t>(number - 1)]) {
      xml += TestCase(*check);
    }
    xml += "  </testsuite>\n";
  }
  return xml + "</testsuites>\n";
}

Outcome WriteJUnitReport(const std::string& path, const std::vector<CheckedAnswer>& checks) {
  return ReplaceFileAtomically(path, JUnitReportText(checks));
}

}  // namespace tamarind
