#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_list.h"
#include "base/port_numbering.h"

namespace tamarind::testing {

// A settings file: thirty port lines `port_line`, then the send interval and the repeat count,
// every line ending with CR LF.
std::string SettingsText(std::string_view interval, std::string_view repeat,
                         std::string_view port_line = kDefaultPortSettings);

// What port line `k` (counted from 0) of a settings file saved over a damaged one must be: the
// damaged file's own line where it had one, the default settings where it did not.
std::string MendedPortLine(const LineList& damaged, std::size_t k);

// The rows of a CSV text whose every field is quoted and every row ends with CR LF, each field
// with its doubled quotes made single again; nothing for a text of any other shape.
using CsvRows = std::vector<std::vector<std::string>>;
std::optional<CsvRows> QuotedCsvRows(std::string_view text);

// `count` response records numbered from `first` ("12:34:56,COM1,x<tail>,,<number>,1"), joined by
// CR LF as a due step hands its records over.
std::string JoinedRecords(int first, int count, std::string_view tail = "");

}  // namespace tamarind::testing
