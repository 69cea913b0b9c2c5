// Small readers over simdjson DOM elements for the node's answers. A JSON
// null leaves the target at its zero value; a value of another type fails
// with "<key>: <reason>". Internal to the node package (only .cc files include
// it, to keep simdjson out of public headers). Stateless.
//
// The DOM parser is used rather than the on-demand one because it picks the
// fastest kernel for the CPU at run time; on-demand code is bound to the
// compile-time target, which for a portable build is the slow fallback.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace orefold::node::json {

using Element = simdjson::dom::element;

Error FieldError(std::string_view key, simdjson::error_code code);

simdjson::error_code ReadInt(Element v, std::int64_t& out);
simdjson::error_code ReadDouble(Element v, double& out);
simdjson::error_code ReadBool(Element v, bool& out);
simdjson::error_code ReadString(Element v, std::string& out);
simdjson::error_code ReadStringList(Element v, std::vector<std::string>& out);
simdjson::error_code ReadStringMap(Element v, std::map<std::string, std::string>& out);
simdjson::error_code ReadDoubleMap(Element v, std::map<std::string, double>& out);

// Calls `on_field(key, value) -> Status` for each field of an object; null is
// an empty object. Stops at the first failure.
template <class OnField>
Status ForEachField(Element v, OnField&& on_field) {
  if (v.is_null()) return {};
  simdjson::dom::object object;
  if (auto err = v.get_object().get(object)) return std::unexpected(FieldError("object", err));
  for (auto field : object) {
    Status status = on_field(field.key, field.value);
    if (!status) return status;
  }
  return {};
}

// Reads one field with a simple reader, turning its error into "<key>: <reason>".
template <class Reader, class T>
Status Read(std::string_view key, Element v, Reader reader, T& out) {
  if (auto err = reader(v, out)) return std::unexpected(FieldError(key, err));
  return {};
}

// Reads an object into a record, handing each field to
// `read_field(key, value, record) -> Status`.
template <class Record, class ReadField>
Result<Record> ReadRecord(Element root, ReadField read_field) {
  Record record;
  Status status = ForEachField(
      root, [&](std::string_view key, Element field) { return read_field(key, field, record); });
  if (!status) return std::unexpected(status.error());
  return record;
}

// Parses `text` and calls `on_root(Element)`; the element lives only during the call.
template <class OnRoot>
auto ParseAndRead(std::string_view text, OnRoot&& on_root) -> decltype(on_root(Element())) {
  simdjson::dom::parser parser;
  Element root;
  if (auto err = parser.parse(text.data(), text.size(), true).get(root)) {
    return Fail(simdjson::error_message(err));
  }
  return on_root(root);
}

// A JSON text; null gives an empty text.
Result<std::string> ReadTextResult(Element v);

}  // namespace orefold::node::json
