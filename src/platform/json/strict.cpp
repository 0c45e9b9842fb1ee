/*
 * parse_strict feeds nlohmann's SAX parser into StrictBuilder, which rebuilds the tree through a
 * stack of open containers. StrictBuilder refuses any key already present in the same object, and
 * the message it records becomes the error result. The field readers look up one key in an object
 * and accept the value only when its JSON type matches exactly. i64_field and u64_field each
 * reconcile the signed and unsigned integer kinds that nlohmann keeps apart.
 */
#include "platform/json/strict.hpp"

#include <limits>
#include <vector>

namespace tessarindle::platform::json {
namespace {

// Builds the document like nlohmann's own DOM parser, refusing repeated keys.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Holds the whole document once parsing has succeeded.
  Json root;
  // The first reason parsing stopped; empty when no reason was given.
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  // The number's source text is ignored; only nlohmann's float value is kept.
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    // The new container is placed first and then pushed, so the values that follow land inside it.
    // Its pointer stays valid because its parent gains no element until this container is closed.
    Json* slot = place(Json::object());
    if (slot == nullptr) return false;
    stack_.push_back(slot);
    return true;
  }
  bool key(string_t& k) override {
    Json& object = *stack_.back();
    // Only this object is checked, so the same key in a nested or sibling object is allowed. For
    // example, {"a":1,"a":2} fails at the second "a".
    if (object.contains(k)) return fail("duplicate key \"" + k + "\"");
    // operator[] inserts a null under the key at once, and the next value overwrites it through
    // pending_. That early insert is what lets contains catch a repeat, even when the first value
    // is null.
    pending_ = &object[k];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* slot = place(Json::array());
    if (slot == nullptr) return false;
    stack_.push_back(slot);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // A message that is already set, such as the duplicate key, is kept rather than replaced by
    // the parser's own.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  bool put(Json&& value) { return place(std::move(value)) != nullptr; }

  // Stores a value where the document expects the next one.
  Json* place(Json&& value) {
    // With no container open, the value is the whole document.
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& top = *stack_.back();
    // Inside an array the value is appended; inside an object it fills the slot that key() has
    // just made.
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  // Pointers to the open containers, innermost last; each points into root or into a container
  // further down the stack.
  std::vector<Json*> stack_;
  Json* pending_ = nullptr;
};

std::string type_error(const std::string& key, const char* expected) {
  return "key \"" + key + "\": expected " + expected;
}

std::expected<const Json*, std::string> present(const Json& object, const std::string& key) {
  // Any value that is not an object, an array for example, fails before the lookup.
  if (!object.is_object()) return std::unexpected("expected an object");
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing key \"" + key + "\"");
  return &*it;
}

// Both callers check is_object first, so the lookup runs on an object.
bool absent_or_null(const Json& object, const std::string& key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null();
}

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) {
  StrictBuilder builder;
  // strict=true makes anything but white space after the value an error; ignore_comments=false
  // leaves comments as syntax errors.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  // When parsing stopped without a message, the generic text is used instead.
  if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

std::expected<std::string, std::string> string_field(const Json& object, const std::string& key) {
  auto v = present(object, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(type_error(key, "a string"));
  return (*v)->get<std::string>();
}

std::expected<bool, std::string> bool_field(const Json& object, const std::string& key) {
  auto v = present(object, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(type_error(key, "a boolean"));
  return (*v)->get<bool>();
}

std::expected<std::int64_t, std::string> i64_field(const Json& object, const std::string& key) {
  auto v = present(object, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  // The parser stores a non-negative integer as unsigned, so an in-range value such as 5 arrives
  // here. Only values above 9223372036854775807 are refused.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(type_error(key, "a signed 64-bit integer"));
    }
    return static_cast<std::int64_t>(u);
  }
  // Only negative integers reach this line; a float such as 1.0 falls through to the error.
  if (j.is_number_integer()) return j.get<std::int64_t>();
  return std::unexpected(type_error(key, "an integer"));
}

std::expected<std::uint64_t, std::string> u64_field(const Json& object, const std::string& key) {
  auto v = present(object, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  // Negative integers are refused; only "-0", which parses as a signed zero, is accepted.
  if (j.is_number_integer() && j.get<std::int64_t>() == 0) return 0;  // "-0"
  return std::unexpected(type_error(key, "an unsigned integer"));
}

std::expected<std::optional<std::string>, std::string> optional_string_field(const Json& object,
                                                                             const std::string& key) {
  // The object check comes first, so a value that is not an object fails instead of reading as
  // none.
  if (!object.is_object()) return std::unexpected("expected an object");
  // A missing key or a null is none; any other value must pass string_field's type check.
  if (absent_or_null(object, key)) return std::optional<std::string>();
  return string_field(object, key);
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64_field(const Json& object,
                                                                            const std::string& key) {
  if (!object.is_object()) return std::unexpected("expected an object");
  if (absent_or_null(object, key)) return std::optional<std::uint64_t>();
  return u64_field(object, key);
}

}  // namespace tessarindle::platform::json
