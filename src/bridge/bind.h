// Bind: turns a member function of an object into an Operation. The argument
// types of the function decide what the JSON array must hold (a string, an
// integer, a boolean, a number or an object); the return type decides the
// answer: Status and Result<T> may fail, std::pair<T, Status> fails with its
// Status, std::optional<T> gives null when empty, void gives null.
// The object must outlive the table that holds the operation.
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
    static_assert(std::is_same_v<T, ordered_json>, "unsupported argument type");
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

template <class T>
T ArgAs(const json& value) {
  if constexpr (std::is_same_v<T, ordered_json>) {
    return ordered_json(value);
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
ordered_json ToJson(const T& value) {
  if constexpr (IsVector<T>::value) {
    ordered_json list = ordered_json::array();
    for (const auto& item : value) list.push_back(ToJson(item));
    return list;
  } else if constexpr (IsOptional<T>::value) {
    return value ? ToJson(*value) : ordered_json(nullptr);
  } else if constexpr (std::is_constructible_v<ordered_json, const T&>) {
    return ordered_json(value);
  } else {
    return ordered_json(json(value));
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
    return ToJson(*value);
  } else if constexpr (requires { value.first; value.second; }) {
    if (!value.second) return std::unexpected(value.second.error());
    return ToJson(value.first);
  } else {
    return ToJson(value);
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
  return Operation{
      [](const json& args) { return CheckArgs<A...>(args, Indexes{}); },
      [&object, method](const json& args) {
        return Invoke<Object, Method, A...>(object, method, args, Indexes{});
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
