#pragma once
// The history indexer's RFC 3339 date-times as row timestamps (UTC).
#include <string_view>

#include "db/time.hpp"
#include "frame/result.hpp"

namespace jox::chain::sync {

// "2024-01-01T00:00:00Z", "2024-01-01T08:00:00.5+08:00": the instant in UTC. Anything else is an error.
Result<db::Timestamp> timestamp_from_rfc3339(std::string_view text);

}  // namespace jox::chain::sync
