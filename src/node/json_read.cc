/*
 * Turns simdjson DOM elements into C++ values for the node readers. Each reader returns simdjson's
 * error code rather than an Error, so that Read can prefix the field's key. A null value succeeds
 * and leaves the target unchanged. Both map readers share one template.
 */
#include "node/json_read.h"

#include <fmt/format.h>

namespace orefold::node::json {

using simdjson::error_code;

Error FieldError(std::string_view key, error_code code) {
  return Error(fmt::format("{}: {}", key, simdjson::error_message(code)));
}

// get_int64 rejects a fraction such as 1.5 and numbers beyond the int64 range, so these fail
// rather than being truncated.
error_code ReadInt(Element v, std::int64_t& out) {
  if (v.is_null()) return simdjson::SUCCESS;
  return v.get_int64().get(out);
}

error_code ReadDouble(Element v, double& out) {
  if (v.is_null()) return simdjson::SUCCESS;
  return v.get_double().get(out);
}

error_code ReadBool(Element v, bool& out) {
  if (v.is_null()) return simdjson::SUCCESS;
  return v.get_bool().get(out);
}

error_code ReadString(Element v, std::string& out) {
  if (v.is_null()) return simdjson::SUCCESS;
  std::string_view text;
  // The view points into the parser's buffer, so assign copies it into `out` before the parser can
  // go away.
  if (auto err = v.get_string().get(text)) return err;
  out.assign(text);
  return simdjson::SUCCESS;
}

// Appends to `out` without clearing it first. On a non-string item, the items read before it stay
// appended.
error_code ReadStringList(Element v, std::vector<std::string>& out) {
  if (v.is_null()) return simdjson::SUCCESS;
  simdjson::dom::array array;
  if (auto err = v.get_array().get(array)) return err;
  for (Element item : array) {
    std::string_view text;
    if (auto err = item.get_string().get(text)) return err;
    out.emplace_back(text);
  }
  return simdjson::SUCCESS;
}

namespace {

template <class T, class ReadOne>
error_code ReadMap(Element v, std::map<std::string, T>& out, ReadOne read_one) {
  if (v.is_null()) return simdjson::SUCCESS;
  simdjson::dom::object object;
  if (auto err = v.get_object().get(object)) return err;
  for (auto field : object) {
    T value{};
    // A failure midway leaves the entries already inserted in `out`, and a repeated key keeps its
    // last value.
    if (auto err = read_one(field.value, value)) return err;
    out.insert_or_assign(std::string(field.key), std::move(value));
  }
  return simdjson::SUCCESS;
}

}  // namespace

error_code ReadStringMap(Element v, std::map<std::string, std::string>& out) {
  return ReadMap(v, out, ReadString);
}

error_code ReadDoubleMap(Element v, std::map<std::string, double>& out) {
  return ReadMap(v, out, ReadDouble);
}

Result<std::string> ReadTextResult(Element v) {
  std::string text;
  if (auto err = ReadString(v, text)) return Fail(simdjson::error_message(err));
  return text;
}

}  // namespace orefold::node::json
