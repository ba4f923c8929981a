#pragma once
// Timestamps of table rows: UTC instants with microseconds; the zero value (0001-01-01T00:00:00Z) means "unset".
#include <chrono>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::db {

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

class Timestamp {
public:
    Timestamp() = default;  // the zero time
    explicit Timestamp(Micros value) : value_(value) {}

    static Timestamp now();
    static Timestamp from_unix_seconds(int64_t seconds);
    // Reads "YYYY-MM-DD HH:MM:SS[.ffffff]" with " " or "T", an optional "Z" or "+00:00"/"+0000" zone.
    static Result<Timestamp> parse(std::string_view text);

    Micros value() const { return value_; }
    bool is_zero() const { return value_ == zero_micros(); }
    int64_t unix_seconds() const;

    // "YYYY-MM-DD HH:MM:SS.ffffff": the form bound to and read from every engine.
    std::string to_sql() const;
    // RFC 3339 in UTC, fraction only when not zero ("2024-01-01T00:00:00Z", "2024-01-01T00:00:00.5Z").
    std::string to_rfc3339() const;

    auto operator<=>(const Timestamp&) const = default;

    static Micros zero_micros();

private:
    Micros value_ = zero_micros();
};

}  // namespace jox::db
