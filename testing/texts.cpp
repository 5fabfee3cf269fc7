/*
 * Builds the texts tests give the program and parses the CSV it writes. The parser is strict: any
 * field not wholly quoted, or any row not ending in CR LF, makes the whole text count as nothing.
 */
#include "testing/texts.h"

namespace tamarind::testing {

std::string SettingsText(std::string_view interval, std::string_view repeat,
                         std::string_view port_line) {
  std::string text;
  // The same line once per port, kPortCount times.
  for (int port = 1; port <= kPortCount; ++port) {
    text += port_line;
    text += "\r\n";
  }
  text += interval;
  text += "\r\n";
  text += repeat;
  text += "\r\n";
  return text;
}

std::string MendedPortLine(const LineList& damaged, std::size_t k) {
  // WholeLine keeps a line longer than Line's cut, so the expected line is compared uncut.
  return k < damaged.Count() ? damaged.WholeLine(k) : std::string(kDefaultPortSettings);
}

std::optional<CsvRows> QuotedCsvRows(std::string_view text) {
  // Starts with one empty row for the first field; an empty text never enters the loop and is then
  // refused by the CR LF check.
  CsvRows rows(1);
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '"') return std::nullopt;
    std::string field;
    for (++at;; ++at) {
      if (at >= text.size()) return std::nullopt;
      if (text[at] != '"') {
        field += text[at];
      } else if (at + 1 < text.size() && text[at + 1] == '"') {
        field += '"';
        ++at;
      } else {
        break;
      }
    }
    ++at;  // the closing quote
    rows.back().push_back(std::move(field));
    if (text.substr(at).starts_with(",")) {
      ++at;
    } else if (text.substr(at).starts_with("\r\n")) {
      at += 2;
      // A new row is opened only when text follows, so "\"a\",\"b\"\r\n" gives the single row {a,
      // b} with no empty row after it.
      if (at < text.size()) rows.emplace_back();
    } else {
      return std::nullopt;
    }
  }
  if (!text.ends_with("\r\n")) return std::nullopt;
  return rows;
}

std::string JoinedRecords(int first, int count, std::string_view tail) {
  std::string lines;
  // With first 3 and count 2: "12:34:56,COM1,x,,3,1\r\n12:34:56,COM1,x,,4,1", with no break after
  // the last record.
  for (int number = first; number < first + count; ++number) {
    if (!lines.empty()) lines += "\r\n";
    lines += "12:34:56,COM1,x";
    lines += tail;
    lines += ",," + std::to_string(number) + ",1";
  }
  return lines;
}

}  // namespace tamarind::testing
