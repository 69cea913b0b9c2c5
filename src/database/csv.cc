/*
 * Builds CSV text. CSVField escapes one value, and AppendCSVRow joins fields with commas and ends
 * each row with CRLF.
 */
#include "database/csv.h"

namespace orefold::database {
namespace {

bool StartsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string CSVField(std::string_view text) {
  std::string field;
  // The apostrophe is added before the quoting test, so "=1,2" becomes '=1,2 and is then quoted.
  if (StartsFormula(text)) field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    // Quotes are doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void AppendCSVRow(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    out += CSVField(field);
  }
  out += "\r\n";
}

}  // namespace orefold::database
