#include "chain/chain_time.hpp"

#include <sstream>

#include <date/date.h>

namespace jox::chain {
namespace {

// Years outside 0001..9999 do not fit the four-digit form both peers read.
bool four_digit_year(Seconds when) {
    auto day = date::year_month_day(date::floor<date::days>(when));
    return day.year() >= date::year(1) && day.year() <= date::year(9999);
}

}  // namespace

Result<std::string> chain_time_text(Seconds when) {
    if (!four_digit_year(when)) return make_error("time outside the years 1 to 9999");
    return date::format("%Y-%m-%dT%H:%M:%S", when);
}

Result<std::string> indexer_time_text(Seconds when) {
    auto text = chain_time_text(when);
    if (!text) return text;
    return *text + "Z";
}

bool is_rfc3339(std::string_view text) {
    // The zone is "Z" or an offset; the fraction of a second is optional.
    std::string value(text);
    if (value.size() < 20 || (value[10] != 'T' && value[10] != 't')) return false;
    for (const char* layout : {"%FT%TZ", "%FT%T%Ez"}) {
        std::istringstream in(value);
        date::sys_time<std::chrono::nanoseconds> parsed;
        in >> date::parse(layout, parsed);
        if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return true;
    }
    return false;
}

}  // namespace jox::chain
