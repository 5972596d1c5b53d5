// Reading the params of a message: each accessor throws BadParams when a
// member is missing or has the wrong type, and the server answers that with
// InvalidParams (a request) or a log line (a notification).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "text.hpp"

namespace orvik::lsp {

using json = nlohmann::json;

// Params that do not have the shape a method needs.
struct BadParams {
  std::string what;
};

// A request that is understood but cannot be carried out (a rename that
// would change what the program means): answered with RequestFailed.
struct RequestFailed {
  std::string what;
};

const json& member(const json& o, const char* key);
const json& object(const json& o, const char* key);
std::string string(const json& o, const char* key);
int64_t integer(const json& o, const char* key);
// A member that may be missing: `fallback` then; of the wrong type: BadParams.
bool optional_bool(const json& o, const char* key, bool fallback);

int clamp_int(int64_t v);
// A position {line, character}, never negative.
Position position_of(const json& p);
// params.position.
Position position(const json& params);
// The lines [first, last] of a range {start, end}, in order.
std::pair<std::size_t, std::size_t> lines_of(const json& range);
// params.textDocument.uri.
std::string uri_of(const json& params);

}  // namespace orvik::lsp
