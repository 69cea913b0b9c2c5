/*
 * Serializes nlohmann ordered values to compact JSON text by hand. AppendJSON walks a value
 * recursively, sending integers to to_chars, doubles to AppendJSONNumber, strings to
 * AppendJSONString and containers through AppendSeparated, all appending to one caller-owned
 * string. Doubles go through to_chars in fixed or scientific form, chosen by magnitude, and then
 * lose the leading zeros of the exponent. Strings copy runs of plain ASCII in bulk, escape quote,
 * backslash and control bytes, and pass through only well-formed UTF-8.
 */
#include "wire/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace orefold::wire {
namespace {

constexpr double kExponentBelow = 1e-6;
constexpr double kExponentFrom = 1e21;

template <class Int>
void AppendInteger(Int value, std::string& out) {
  // 24 bytes are enough for the longest 64-bit value, "-9223372036854775808" at 20 characters.
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// to_chars writes "1e-07"; the wire form has no leading zeros in the exponent.
void AppendWithoutExponentZeros(std::string_view text, std::string& out) {
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out += text;
    return;
  }
  std::size_t digits = e + 1;
  if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) ++digits;
  out += text.substr(0, digits);
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  out += text.substr(digits);
}

// Length of the valid UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  // Leads C0 and C1 could only begin overlong two-byte forms, and bytes 80 to BF or F5 and above
  // cannot lead, so all of these fall to the final branch and give 0.
  if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3;
    if (lead == 0xe0) lo = 0xa0;  // no overlong forms
    if (lead == 0xed) hi = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4;
    if (lead == 0xf0) lo = 0x90;
    if (lead == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length check comes before any byte past the lead is read, so a sequence cut off at the end
  // of the text is invalid, not an overread.
  if (i + len > s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = i + 2; k < i + len; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  return len;
}

// Printable ASCII other than quote and backslash: written as it is.
std::size_t PlainRunLength(std::string_view s, std::size_t from) {
  std::size_t i = from;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Stopping here leaves exactly one byte for the caller to escape or decode.
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i - from;
}

void AppendAsciiEscaped(char c, std::string& out) {
  if (const char* escape = ShortEscape(c)) {
    out += escape;
  } else if (static_cast<unsigned char>(c) < 0x20) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[(c >> 4) & 0xf];
    out += kHex[c & 0xf];
  } else {
    out += c;
  }
}

template <class Container, class Each>
void AppendSeparated(const Container& items, char open, char close, std::string& out, Each each) {
  out += open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    each(item);
  }
  out += close;
}

}  // namespace

const char* ShortEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

void AppendJSONNumber(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no form for these
    return;
  }
  const double magnitude = std::fabs(value);
  // Zero and every magnitude from 1e-6 up to below 1e21 stay fixed: 1024.0 gives "1024" and 0.5
  // gives "0.5", while 1e-7 gives "1e-07", trimmed to "1e-7".
  const bool exponent =
      magnitude != 0 && (magnitude < kExponentBelow || magnitude >= kExponentFrom);
  // The widest fixed output, just under 1e21, has 21 integer digits plus sign and fraction, well
  // inside 64 bytes.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  AppendWithoutExponentZeros(std::string_view(buf, result.ptr), out);
}

void AppendJSONString(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plain = PlainRunLength(text, i);
    out.append(text, i, plain);
    i += plain;
    if (i == text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      AppendAsciiEscaped(text[i++], out);
      continue;
    }
    const std::size_t len = Utf8SequenceLength(text, i);
    // Each invalid byte becomes its own U+FFFD and the scan resumes at the next byte, so E0 80 80
    // yields three replacements.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  out += '"';
}

void AppendJSON(const JSON& value, std::string& out) {
  using Type = JSON::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      AppendInteger(value.get<std::int64_t>(), out);
      return;
    case Type::number_unsigned:
      AppendInteger(value.get<std::uint64_t>(), out);
      return;
    case Type::number_float:
      AppendJSONNumber(value.get<double>(), out);
      return;
    case Type::string:
      AppendJSONString(value.get_ref<const std::string&>(), out);
      return;
    case Type::array:
      AppendSeparated(value.get_ref<const JSON::array_t&>(), '[', ']', out,
                      [&](const JSON& item) { AppendJSON(item, out); });
      return;
    case Type::object:
      AppendSeparated(value.get_ref<const JSON::object_t&>(), '{', '}', out,
                      [&](const auto& member) {
                        // Keys get the same escaping and UTF-8 checking as string values.
                        AppendJSONString(member.first, out);
                        out += ':';
                        AppendJSON(member.second, out);
                      });
      return;
    default:
      out += "null";
      return;  // null, and the binary/discarded kinds we never send
  }
}

std::string ToJSONText(const JSON& value) {
  std::string out;
  AppendJSON(value, out);
  return out;
}

std::string FormatJSONNumber(double value) {
  std::string out;
  AppendJSONNumber(value, out);
  return out;
}

}  // namespace orefold::wire
