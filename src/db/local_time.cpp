/*
 * Reads a database value back into a time: NULL gives the zero time, text is parsed, anything else
 * is an error.
 */
#include "db/local_time.hpp"

namespace jox::db {

Result<LocalTime> LocalTime::scan(const Value& value) {
    if (is_null(value)) return LocalTime{};
    if (!std::holds_alternative<std::string>(value)) {
        return make_error("can not convert " + value_as_text(value) + " to timestamp");
    }
    auto t = Timestamp::parse(std::get<std::string>(value));
    if (!t) return t.error();
    return LocalTime{*t};
}

}  // namespace jox::db
