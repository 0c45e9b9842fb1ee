/*
 * Checks the dialog options in a call's arguments key by key and turns each filter's extensions
 * into globs that ignore letter case. It also shapes the chosen paths into the page's answer. A
 * key that is absent or null counts as left out. The first key of the wrong type ends the parse
 * with a text naming it.
 */
#include "platform/shell/dialog_options.hpp"

namespace tessarindle::platform::shell {
namespace {

using Json = nlohmann::json;

std::unexpected<std::string> invalid(std::string_view key, std::string_view expected) {
  return std::unexpected("invalid dialog option `" + std::string(key) + "`: expected " + std::string(expected));
}

// The member `key` of `object`, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Null is taken as absence, so {"multiple": null} gives false and not an error.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::expected<bool, std::string> flag(const Json& options, const char* key) {
  const Json* v = member(options, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) return invalid(key, "a boolean");
  return v->get<bool>();
}

std::expected<DialogFilter, std::string> filter(const Json& entry) {
  if (!entry.is_object()) return invalid("filters", "objects with a name and extensions");
  DialogFilter out;
  if (const Json* name = member(entry, "name")) {
    if (!name->is_string()) return invalid("filters.name", "a string");
    out.name = name->get<std::string>();
  }
  if (const Json* extensions = member(entry, "extensions")) {
    if (!extensions->is_array()) return invalid("filters.extensions", "an array of strings");
    for (const Json& e : *extensions) {
      if (!e.is_string()) return invalid("filters.extensions", "an array of strings");
      out.patterns.push_back(extension_pattern(e.get_ref<const std::string&>()));
    }
  }
  return out;
}

}  // namespace

std::expected<DialogOptions, std::string> parse_dialog_options(const Json& args) {
  DialogOptions out;
  // Arguments that are not an object, or have no options, give the defaults: one file, no folder,
  // no filters.
  const Json* options = args.is_object() ? member(args, "options") : nullptr;
  if (options == nullptr) return out;
  if (!options->is_object()) return invalid("options", "an object");

  auto multiple = flag(*options, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = flag(*options, "directory");
  if (!directory) return std::unexpected(directory.error());
  out.multiple = *multiple;
  out.directory = *directory;

  if (const Json* filters = member(*options, "filters")) {
    if (!filters->is_array()) return invalid("filters", "an array");
    // The first bad filter fails the whole parse; the filters already read are discarded with the
    // result.
    for (const Json& entry : *filters) {
      auto f = filter(entry);
      if (!f) return std::unexpected(f.error());
      out.filters.push_back(std::move(*f));
    }
  }
  return out;
}

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    // ASCII letters only: the locale must not decide what a byte of a UTF-8
    // name means.
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      out += '[';
      // For 'Z', lower is false and upper true, so this writes 'Z'-'A'+'a' = 'z' and then 'Z',
      // giving "[zZ]". Digits and dots pass unchanged, so "tar.gz" gives
      // "*.[tT][aA][rR].[gG][zZ]".
      out += lower ? c : static_cast<char>(c - 'A' + 'a');
      out += upper ? c : static_cast<char>(c - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

Json dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  // An empty choice gives null either way; when multiple is false only the first of several paths
  // is kept.
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return paths.front();
}

}  // namespace tessarindle::platform::shell
