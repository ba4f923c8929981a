#pragma once
// UTC time texts: "YYYY-MM-DD HH:MM:SS" (filters, grouping), "YYYY-MM-DDTHH:MM:SS" (sent to the chain)
// and "YYYY-MM-DDTHH:MM:SSZ" (bill expiry, history indexer). All in UTC, whole seconds.
#include <chrono>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::frame {

using UtcTime = std::chrono::sys_seconds;

std::string format_utc(UtcTime time);         // "2024-01-02 03:04:05"
std::string format_chain_time(UtcTime time);  // "2024-01-02T03:04:05"
std::string format_utc_z(UtcTime time);       // "2024-01-02T03:04:05Z"

Result<UtcTime> parse_utc(std::string_view text);         // "2024-01-02 03:04:05"
Result<UtcTime> parse_chain_time(std::string_view text);  // "2024-01-02T03:04:05"
// "2024-01-02T03:04:05Z", with an optional fraction of a second (dropped) before the "Z".
Result<UtcTime> parse_utc_z(std::string_view text);
// "2024-01-02" as midnight UTC.
Result<UtcTime> parse_utc_date(std::string_view text);

}  // namespace jox::frame
