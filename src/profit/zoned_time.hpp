#pragma once
// A point in time given as RFC 3339 text with its zone ("2023-03-08T01:00:00+08:00", "...T01:00:00Z",
// with an optional fraction of a second): the instant, and the offset it was written in, so that its
// calendar date can be taken as the writer saw it.
#include <chrono>
#include <string_view>

#include "db/time.hpp"
#include "frame/result.hpp"

namespace jox::profit {

struct ZonedTime {
    db::Timestamp instant;           // the zero time: no time given
    std::chrono::minutes offset{0};  // east of UTC

    bool is_zero() const { return instant.is_zero(); }
    // Midnight UTC of the calendar date that the text names in its own zone.
    std::chrono::sys_days local_date() const;
};

Result<ZonedTime> parse_zoned_time(std::string_view text);

}  // namespace jox::profit
