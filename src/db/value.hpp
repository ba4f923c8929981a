#pragma once
// One bound or fetched database value: NULL, text, 64-bit integer or double.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jox::db {

using Value = std::variant<std::monostate, std::string, int64_t, double>;
using Values = std::vector<Value>;
using Rows = std::vector<Values>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Conversions used when a fetched cell's engine type differs from the wanted kind.
std::string value_as_text(const Value& v);
bool value_as_int(const Value& v, int64_t& out);
bool value_as_double(const Value& v, double& out);

}  // namespace jox::db
