#pragma once
// Time texts of the chain and the history indexer, always in UTC.
#include <chrono>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

using Seconds = std::chrono::sys_seconds;

// "2024-01-01T00:00:00": how times are sent to the chain (no zone, no fraction).
Result<std::string> chain_time_text(Seconds when);
// "2024-01-01T00:00:00Z": the indexer's form.
Result<std::string> indexer_time_text(Seconds when);
// Checks an RFC 3339 date-time ("2024-01-01T00:00:00Z", "...T00:00:00.123+02:00").
bool is_rfc3339(std::string_view text);

}  // namespace jox::chain
