// Bind: turns a member function of an object into an Operation. The argument
// types of the function decide what the JSON array must hold (a string, an
// integer, a boolean, a number or an object); the return type decides the
// answer: Status and Result<T> may fail, std::pair<T, Status> fails with its
// Status, std::optional<T> gives null when empty, void gives null.
// The object must outlive the table that holds the operation. An object
// argument and every record in a result need a PageRecord (page_records.h):
// the operation's TypeScript signature is worked out from the same types.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/operations.h"
#include "bridge/page_contract.h"

namespace orefold::bridge {
namespace bind_detail {

using nlohmann::json;
using nlohmann::ordered_json;

template <class T>
Status CheckArg(const json& value, std::size_t index) {
  bool ok = false;
  const char* expected = "";
  if constexpr (std::is_same_v<T, std::string>) {
    ok = value.is_string(), expected = "a string";
  } else if constexpr (std::is_same_v<T, bool>) {
    ok = value.is_boolean(), expected = "a boolean";
  } else if constexpr (std::is_integral_v<T>) {
    ok = value.is_number_integer() && value >= std::numeric_limits<T>::min() &&
         value <= std::numeric_limits<T>::max();
    expected = "an integer";
  } else if constexpr (std::is_floating_point_v<T>) {
    ok = value.is_number(), expected = "a number";
  } else {
    ok = value.is_object(), expected = "an object";
  }
  if (ok) return {};
  return Fail("argument " + std::to_string(index + 1) + " must be " + expected);
}

template <class... A, std::size_t... I>
Status CheckArgs(const json& args, std::index_sequence<I...>) {
  if (!args.is_array() || args.size() != sizeof...(A)) {
    return Fail("expected " + std::to_string(sizeof...(A)) + " argument(s)");
  }
  Status status;
  ((status = status ? CheckArg<A>(args[I], I) : status), ...);
  return status;
}

// An object argument is a record that holds the page's JSON as it came.
template <class T>
T ArgAs(const json& value) {
  if constexpr (std::is_constructible_v<T, ordered_json>) {
    return T(ordered_json(value));
  } else {
    return value.get<T>();
  }
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A record as JSON; some records only convert to the unordered kind.
template <class T>
ordered_json ToJSON(const T& value) {
  if constexpr (IsVector<T>::value) {
    ordered_json list = ordered_json::array();
    for (const auto& item : value) list.push_back(ToJSON(item));
    return list;
  } else if constexpr (IsOptional<T>::value) {
    return value ? ToJSON(*value) : ordered_json(nullptr);
  } else if constexpr (std::is_constructible_v<ordered_json, const T&>) {
    return ordered_json(value);
  } else {
    return ordered_json(json(value));
  }
}

template <class T>
std::vector<ordered_json> SampleJSON() {
  std::vector<ordered_json> samples;
  for (const T& sample : PageRecord<T>::Samples()) samples.push_back(ToJSON(sample));
  return samples;
}

template <class T>
std::string TsType(ContractTypes& types) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (IsVector<T>::value) {
    const std::string element = TsType<typename T::value_type>(types);
    return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
  } else if constexpr (IsOptional<T>::value) {
    return TsType<typename T::value_type>(types) + " | null";
  } else {
    return types.Record(PageRecord<T>::kName, SampleJSON<T>());
  }
}

// The page's view of a result: what Answer turns it into.
template <class R>
std::string ResultTsType(ContractTypes& types) {
  if constexpr (std::is_void_v<R> || std::is_same_v<R, Status>) {
    return "null";
  } else if constexpr (requires { typename R::value_type; typename R::error_type; }) {
    return ResultTsType<typename R::value_type>(types);
  } else if constexpr (requires { typename R::first_type; typename R::second_type; }) {
    return TsType<typename R::first_type>(types);
  } else {
    return TsType<R>(types);
  }
}

template <class R>
Result<ordered_json> Answer(R&& value) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!value) return std::unexpected(value.error());
    return ordered_json(nullptr);
  } else if constexpr (requires { typename T::value_type; typename T::error_type; }) {
    if (!value) return std::unexpected(value.error());
    return ToJSON(*value);
  } else if constexpr (requires { value.first; value.second; }) {
    if (!value.second) return std::unexpected(value.second.error());
    return ToJSON(value.first);
  } else {
    return ToJSON(value);
  }
}

template <class Object, class Method, class... A, std::size_t... I>
Result<ordered_json> Invoke(Object& object, Method method, const json& args,
                            std::index_sequence<I...>) {
  using R = std::invoke_result_t<Method, Object&, A...>;
  if constexpr (std::is_void_v<R>) {
    (object.*method)(ArgAs<A>(args[I])...);
    return ordered_json(nullptr);
  } else {
    return Answer((object.*method)(ArgAs<A>(args[I])...));
  }
}

template <class Object, class Method, class... A>
Operation MakeOperation(Object& object, Method method) {
  using Indexes = std::index_sequence_for<A...>;
  using R = std::invoke_result_t<Method, Object&, A...>;
  return Operation{
      [](const json& args) { return CheckArgs<A...>(args, Indexes{}); },
      [&object, method](const json& args) {
        return Invoke<Object, Method, A...>(object, method, args, Indexes{});
      },
      [](ContractTypes& types) {
        return Signature{{TsType<A>(types)...}, ResultTsType<std::remove_cvref_t<R>>(types)};
      }};
}

}  // namespace bind_detail

template <class Object, class R, class... A>
Operation Bind(Object& object, R (Object::*method)(A...)) {
  return bind_detail::MakeOperation<Object, decltype(method), std::decay_t<A>...>(object, method);
}

template <class Object, class R, class... A>
Operation Bind(Object& object, R (Object::*method)(A...) const) {
  return bind_detail::MakeOperation<Object, decltype(method), std::decay_t<A>...>(object, method);
}

}  // namespace orefold::bridge
