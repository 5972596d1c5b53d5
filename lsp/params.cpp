/*
 * Turns loosely typed JSON params into checked C++ values, throwing BadParams with a text that
 * says what is wrong. The required readers go through member(), which checks for an object and for
 * presence, and the position, range and URI readers build on them. optional_bool() does its own
 * lookup, since absence is no error there.
 */
#include "params.hpp"

#include <algorithm>
#include <climits>

namespace orvik::lsp {

const json& member(const json& o, const char* key) {
  if (!o.is_object()) throw BadParams{"params must be an object"};
  auto it = o.find(key);
  if (it == o.end()) throw BadParams{std::string("'") + key + "' is missing"};
  return *it;
}

const json& object(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_object()) throw BadParams{std::string("'") + key + "' must be an object"};
  return v;
}

std::string string(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_string()) throw BadParams{std::string("'") + key + "' must be a string"};
  return v.get<std::string>();
}

int64_t integer(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_number_integer()) throw BadParams{std::string("'") + key + "' must be an integer"};
  // Values above INT64_MAX saturate: 2^63 would otherwise turn negative, and position_of() would
  // reject it.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  return v.get<int64_t>();
}

bool optional_bool(const json& o, const char* key, bool fallback) {
  if (!o.is_object()) return fallback;
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (!it->is_boolean()) throw BadParams{std::string("'") + key + "' must be a boolean"};
  return it->get<bool>();
}

// Only the upper end is clamped, so position_of() rules out negatives first: 3000000000 becomes
// 2147483647.
int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

Position position_of(const json& p) {
  const int64_t line = integer(p, "line"), character = integer(p, "character");
  if (line < 0 || character < 0) throw BadParams{"a position is never negative"};
  return {clamp_int(line), clamp_int(character)};
}

Position position(const json& params) { return position_of(object(params, "position")); }

std::pair<std::size_t, std::size_t> lines_of(const json& range) {
  const auto a = static_cast<std::size_t>(position_of(object(range, "start")).line);
  const auto b = static_cast<std::size_t>(position_of(object(range, "end")).line);
  return {std::min(a, b), std::max(a, b)};
}

std::string uri_of(const json& params) { return string(object(params, "textDocument"), "uri"); }

}  // namespace orvik::lsp
