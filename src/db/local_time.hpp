#pragma once
// A time value of the account answers: JSON as Unix seconds; stored as NULL when zero and read back from
// NULL as zero.
#include "db/time.hpp"
#include "db/value.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::db {

struct LocalTime {
    Timestamp time;

    // The bare number of seconds since the Unix epoch (the zero time gives -62135596800).
    Json to_json() const { return time.unix_seconds(); }
    // The database value: NULL for the zero time.
    Value to_value() const { return time.is_zero() ? Value() : Value(time.to_sql()); }
    // Accepts a timestamp text or NULL; anything else fails with "can not convert <value> to timestamp".
    static Result<LocalTime> scan(const Value& value);
};

}  // namespace jox::db
