// CSV rows (RFC 4180): fields with a comma, quote or line break are quoted, and
// a field a spreadsheet would read as a formula (starting with = + - @, tab or
// carriage return) gets a leading apostrophe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orefold::database {

// One field as it goes into a row.
std::string CSVField(std::string_view text);
// Appends the fields separated by commas and ends the row with CRLF.
void AppendCSVRow(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace orefold::database
