/*
 * Converts a fetched cell to a Decimal: NULL and empty text give zero, doubles convert directly,
 * the rest is parsed as text.
 */
#include "db/table.hpp"

namespace jox::db {

Result<Decimal> decimal_from_value(const Value& value) {
    if (is_null(value)) return Decimal();
    if (auto* d = std::get_if<double>(&value)) return Decimal::from_double(*d);
    std::string text = value_as_text(value);
    if (text.empty()) return Decimal();
    return Decimal::parse(text);
}

}  // namespace jox::db
