#pragma once
// JSON values of answers and the one writer that turns them into bytes.
//
// Records are built field by field and keep that order; maps that a handler builds answer their keys
// in sorted order (sorted_map / sort_keys). dump() writes the compact form the front end reads: <, >
// and & inside texts as \u003c, \u003e and \u0026, U+2028/U+2029 escaped, invalid UTF-8 replaced by
// U+FFFD, and numbers in their shortest form (4, not 4.0).
#include <initializer_list>
#include <string>
#include <utility>

#include "frame/json.hpp"
#include "frame/json_text.hpp"

namespace jox::web {

// An object whose keys come out sorted, whatever order they are given in.
Json sorted_map(std::initializer_list<std::pair<std::string, Json>> items);
// The same object with its top-level keys sorted (nested values keep their own order).
Json sort_keys(Json object);

// Compact JSON text of `value`.
std::string dump(const Json& value);
// The same, appended to `out`.
void append_dump(std::string& out, const Json& value);
// `text` as a JSON string literal, quotes included, with the escaping above.
void append_quoted(std::string& out, std::string_view text);
// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
using jox::replace_invalid_utf8;
// Shortest text of a double that reads back to the same value: fixed form between 1e-6 and 1e21,
// exponent form outside (1e-7, 1e+21). Not-a-number and infinities have no JSON form: "null".
std::string format_double(double value);

}  // namespace jox::web
