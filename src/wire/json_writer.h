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
using Json = nlohmann::ordered_json;

void AppendJson(const Json& value, std::string& out);
void AppendJsonNumber(double value, std::string& out);
// A quoted JSON string. Bytes that are not valid UTF-8 are written as U+FFFD,
// so a line we send always parses.
void AppendJsonString(std::string_view text, std::string& out);

// The two-character escape that JSON and quoted log text share for quote,
// backslash, \b, \f, \n, \r and \t; nullptr for any other character.
const char* ShortEscape(char c);

std::string ToJsonText(const Json& value);
std::string FormatJsonNumber(double value);

}  // namespace orefold::wire
