// Compact JSON text as miners and pools expect it on the wire: members in the
// order they were inserted, no spaces, and numbers in one fixed form: the
// shortest text that reads back as the same double, integral values without a
// decimal point (1024), exponent form only below 1e-6 or from 1e21 on (1e-7,
// 1e+21). Pure functions: safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orefold::wire {

// The JSON value type of messages: keeps members in insertion order.
using JSON = nlohmann::ordered_json;

void AppendJSON(const JSON& value, std::string& out);
void AppendJSONNumber(double value, std::string& out);
// A quoted JSON string. Bytes that are not valid UTF-8 are written as U+FFFD,
// so a line we send always parses.
void AppendJSONString(std::string_view text, std::string& out);

// The two-character escape that JSON and quoted log text share for quote,
// backslash, \b, \f, \n, \r and \t; nullptr for any other character.
const char* ShortEscape(char c);

std::string ToJSONText(const JSON& value);
std::string FormatJSONNumber(double value);

}  // namespace orefold::wire
