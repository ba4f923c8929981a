/*
 * Converts between UTC times and their texts through the date library. The formatters take whole
 * seconds, so %S prints no fraction. The parsers share parse_whole, whose Duration decides whether
 * %S accepts a fraction.
 */
#include "frame/time_util.hpp"

#include <sstream>

#include <date/date.h>

namespace jox::frame {
namespace {

// Parses the whole text with `format`; trailing text is an error.
template <class Duration>
Result<std::chrono::sys_time<Duration>> parse_whole(std::string_view text, const char* format) {
    std::istringstream in{std::string(text)};
    std::chrono::sys_time<Duration> time{};
    in >> date::parse(format, time);
    // The stream stops once the format is satisfied, so "2024-01-02x" would pass as a date without
    // the look for the end of input.
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return make_error("parsing time \"" + std::string(text) + "\": invalid format");
    return time;
}

}  // namespace

std::string format_utc(UtcTime time) { return date::format("%Y-%m-%d %H:%M:%S", time); }
std::string format_chain_time(UtcTime time) { return date::format("%Y-%m-%dT%H:%M:%S", time); }
std::string format_utc_z(UtcTime time) { return date::format("%Y-%m-%dT%H:%M:%SZ", time); }

Result<UtcTime> parse_utc(std::string_view text) {
    return parse_whole<std::chrono::seconds>(text, "%Y-%m-%d %H:%M:%S");
}

Result<UtcTime> parse_chain_time(std::string_view text) {
    return parse_whole<std::chrono::seconds>(text, "%Y-%m-%dT%H:%M:%S");
}

Result<UtcTime> parse_utc_z(std::string_view text) {
    // Parsed in microseconds so that %S reads a fraction; in seconds it would stop at the point
    // and the "Z" would not match.
    auto precise = parse_whole<std::chrono::microseconds>(text, "%Y-%m-%dT%H:%M:%SZ");
    if (!precise) return precise.error();
    // floor goes down before 1970 too: 1969-12-31T23:59:59.5Z becomes 23:59:59, where a truncating
    // cast would give midnight of the next day.
    return std::chrono::floor<std::chrono::seconds>(*precise);
}

Result<UtcTime> parse_utc_date(std::string_view text) {
    auto day = parse_whole<std::chrono::seconds>(text, "%Y-%m-%d");
    return day;
}

}  // namespace jox::frame
