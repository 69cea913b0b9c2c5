/*
 * Parses one JSON text through a SAX handler that builds the value itself, so the limits on size,
 * depth and members per object stop the parse early with a message instead of an exception.
 * ParseJSONBounded checks the byte limit, clears any kept text, runs nlohmann's sax_parse with the
 * builder, and returns either the root or the builder's recorded error. The builder keeps a stack
 * of pointers to open containers; each value goes into the innermost one, under the last key seen
 * when that is an object.
 */
#include "wire/json_reader.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

namespace orefold::wire {
namespace {

// Builds the value like nlohmann's own DOM parser, but refuses to nest deeper
// than the limit and keeps the text of one top-level number.
class BoundedBuilder final : public nlohmann::json_sax<JSON> {
 public:
  explicit BoundedBuilder(RawMember* raw) : raw_(raw) {}

  bool null() override { return Put(JSON(nullptr)) != nullptr; }
  bool boolean(bool value) override { return Put(JSON(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return Put(JSON(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return Put(JSON(value)) != nullptr; }
  // Only floats reach here with their source text, so only a real number at the watched member
  // keeps "1.50" rather than 1.5.
  bool number_float(number_float_t value, const string_t& text) override {
    if (AtRawMember()) raw_->text = text;
    return Put(JSON(value)) != nullptr;
  }
  bool string(string_t& value) override { return Put(JSON(std::move(value))) != nullptr; }
  bool binary(binary_t&) override { return Reject("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(JSON::object()); }
  bool key(string_t& key) override {
    // The check runs before the key is stored, so an object that already has kMaxJSONMembers
    // distinct members rejects the next key.
    if (open_.back()->size() >= kMaxJSONMembers) {
      return Reject(fmt::format("object with more than {} members", kMaxJSONMembers));
    }
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JSON::array()); }
  bool end_array() override { return Close(); }
  // Errors from the lexer and parser arrive here, so their message becomes the returned error
  // text.
  bool parse_error(std::size_t, const std::string&, const JSON::exception& ex) override {
    return Reject(ex.what());
  }

  JSON TakeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool AtRawMember() const {
    // A size of one means the value being stored sits directly in the top-level container; key_
    // then still holds that member's key.
    return raw_ != nullptr && open_.size() == 1 && open_.back()->is_object() && key_ == raw_->key;
  }

  // Inserts a value into the innermost open container (or makes it the root).
  JSON* Put(JSON value) {
    // A later duplicate of the watched key that is not a float clears the text kept from the
    // earlier one, so the text always matches the stored value.
    if (AtRawMember() && !value.is_number_float()) raw_->text.clear();
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JSON& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    JSON& slot = parent[key_];  // a repeated key keeps the last value
    slot = std::move(value);
    return &slot;
  }

  bool Open(JSON container) {
    // The check precedes the push, so 32 nested containers are accepted and the 33rd is refused.
    if (open_.size() >= kMaxJSONDepth) {
      return Reject(fmt::format("nesting deeper than {} levels", kMaxJSONDepth));
    }
    open_.push_back(Put(std::move(container)));
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  bool Reject(std::string message) {
    error_ = std::move(message);
    return false;
  }

  RawMember* raw_;
  JSON root_;
  std::vector<JSON*> open_;  // pointers stay valid: only the innermost container grows
  std::string key_;
  std::string error_;
};

}  // namespace

Result<JSON> ParseJSONBounded(std::string_view text, RawMember* raw) {
  if (text.size() > kMaxJSONBytes) {
    return Fail(
        fmt::format("text of {} bytes exceeds the {}-byte limit", text.size(), kMaxJSONBytes));
  }
  if (raw != nullptr) raw->text.clear();
  BoundedBuilder builder(raw);
  try {
    // sax_parse stops and returns false as soon as any handler returns false, so the builder's
    // error_ explains why.
    if (!JSON::sax_parse(text.data(), text.data() + text.size(), &builder)) {
      return Fail(builder.error());
    }
  } catch (const std::exception& ex) {  // allocation failure and the like
    return Fail(ex.what());
  }
  return builder.TakeRoot();
}

}  // namespace orefold::wire
