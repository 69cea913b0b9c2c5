/*
 * Works out TypeScript types from sample JSON values. TypeOfSamples splits the samples into
 * objects, lists and scalars and joins one alternative per kind into a union. ObjectType recurses
 * key by key, and ListType recurses over the elements of every list pooled together.
 * ContractTypes::Record runs this once per name and keeps the resulting body, and Declarations
 * prints each body as an interface or a type alias.
 */
#include "bridge/page_contract.h"

#include <algorithm>

namespace orefold::bridge {
namespace {

using JSON = nlohmann::ordered_json;
using Values = std::vector<const JSON*>;

// "<x>" counts as a map key, but "<>" does not, because it has no name between the brackets.
bool IsMapKey(const std::string& key) {
  return key.size() > 2 && key.front() == '<' && key.back() == '>';
}

// Keys in the order they first appear across the objects.
std::vector<std::string> KeysOf(const Values& objects) {
  std::vector<std::string> keys;
  for (const JSON* object : objects) {
    for (const auto& [key, value] : object->items()) {
      // The linear search keeps keys in first-seen order; for samples {b,a} and {a,c} the order is
      // b, a, c.
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  return keys;
}

Result<std::string> ObjectType(const Values& objects, int indent) {
  const std::vector<std::string> keys = KeysOf(objects);
  // When the only key is a map key, the values under it across all samples are typed together; for
  // example {"<worker>": 1} gives Record<string, number>.
  if (keys.size() == 1 && IsMapKey(keys.front())) {
    Values entries;
    for (const JSON* object : objects) {
      if (object->contains(keys.front())) entries.push_back(&object->at(keys.front()));
    }
    auto value = TypeOfSamples(entries, indent);
    if (!value) return value;
    return "Record<string, " + *value + ">";
  }
  // Keys sit one level deeper than their braces: at indent 0 each key gets two spaces and the
  // closing brace gets none.
  const std::string pad(static_cast<std::size_t>(indent + 1) * 2, ' ');
  std::string body = "{\n";
  for (const std::string& key : keys) {
    Values present;
    for (const JSON* object : objects) {
      if (object->contains(key)) present.push_back(&object->at(key));
    }
    auto type = TypeOfSamples(present, indent + 1);
    if (!type) return Fail("key " + key, type.error());
    // A key is optional when some sample lacks it; samples {a:1} and {a:2,b:"x"} give "a: number"
    // and "b?: string".
    const bool optional = present.size() < objects.size();
    body += pad + key + (optional ? "?: " : ": ") + *type + ";\n";
  }
  return body + std::string(static_cast<std::size_t>(indent) * 2, ' ') + "}";
}

Result<std::string> ListType(const Values& lists, int indent) {
  Values elements;
  for (const JSON* list : lists) {
    // The elements of all the lists are pooled, so one sample with an element is enough to type
    // every sample's list.
    for (const JSON& element : *list) elements.push_back(&element);
  }
  if (elements.empty()) return Fail("empty list");
  auto element = TypeOfSamples(elements, indent);
  if (!element) return element;
  // A union needs parentheses before []: "string | number" becomes "(string | number)[]", while
  // "string" becomes "string[]".
  const bool simple = element->find(' ') == std::string::npos || element->front() == '{';
  return simple ? *element + "[]" : "(" + *element + ")[]";
}

std::string ScalarType(const JSON& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  // Any value that is not a string, boolean or number, which here means JSON null, maps to "null".
  return "null";
}

}  // namespace

Result<std::string> TypeOfSamples(const Values& values, int indent) {
  Values objects, lists;
  std::vector<std::string> alternatives;
  for (const JSON* value : values) {
    if (value->is_object()) {
      objects.push_back(value);
    } else if (value->is_array()) {
      lists.push_back(value);
    } else if (const std::string scalar = ScalarType(*value);
               std::find(alternatives.begin(), alternatives.end(), scalar) == alternatives.end()) {
      alternatives.push_back(scalar);
    }
  }
  if (!lists.empty()) {
    auto list = ListType(lists, indent);
    if (!list) return list;
    // Both inserts go to the front, so the object comes first, then the list, then the scalars in
    // first-seen order; samples 1, "a" and [true] give "boolean[] | number | string".
    alternatives.insert(alternatives.begin(), *list);
  }
  if (!objects.empty()) {
    auto object = ObjectType(objects, indent);
    if (!object) return object;
    alternatives.insert(alternatives.begin(), *object);
  }
  if (alternatives.empty()) return Fail("no sample");
  std::string joined = alternatives.front();
  for (std::size_t i = 1; i < alternatives.size(); ++i) joined += " | " + alternatives[i];
  return joined;
}

std::string ContractTypes::Record(const std::string& name, const std::vector<JSON>& samples) {
  // A name already described is returned unchanged, so the first samples given for it decide its
  // type.
  if (bodies_.contains(name)) return name;
  Values values;
  for (const JSON& sample : samples) values.push_back(&sample);
  auto type = TypeOfSamples(values, 0);
  if (!type) {
    // problem_ is replaced only while it still holds success, so only the first failure is kept.
    // The record still gets an empty body, which keeps Declarations complete.
    if (problem_) problem_ = Fail(name, type.error());
    bodies_[name] = "{}";
  } else {
    bodies_[name] = *type;
  }
  return name;
}

std::string ContractTypes::Declarations() const {
  std::string text;
  for (const auto& [name, body] : bodies_) {
    // An object literal becomes an interface; anything else, such as a Record<...> or a union,
    // becomes a type alias.
    text += body.front() == '{' ? "export interface " + name + " " + body + "\n\n"
                                : "export type " + name + " = " + body + ";\n\n";
  }
  return text;
}

}  // namespace orefold::bridge
