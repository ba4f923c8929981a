/*
 * Turns the date texts of a list filter into timestamps and a timestamp range into a query
 * condition, with the zero time standing for a date that does not read.
 */
#include "api/market/filter_dates.hpp"

#include <chrono>

namespace jox::api::market {
namespace {

// Callers pass at most four digits, so the sum cannot overflow.
bool read_digits(std::string_view text, int& out) {
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

db::Timestamp filter_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
    int y = 0, m = 0, d = 0;
    if (!read_digits(text.substr(0, 4), y) || !read_digits(text.substr(5, 2), m) || !read_digits(text.substr(8, 2), d))
        return {};
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    // Digits alone do not make a date: "2023-02-30" gets this far and is refused here.
    if (!day.ok()) return {};
    return db::Timestamp(std::chrono::sys_days(day));
}

db::Scope strictly_between(std::string column, db::Timestamp after, db::Timestamp before) {
    // The column and bounds are captured by value, so the scope may outlive this call.
    return [column = std::move(column), after, before](db::QueryParts& q) {
        if (before.is_zero()) {
            q.add_where("1 = 0", {});
            return;
        }
        if (!after.is_zero()) q.add_compare(column, ">", after.to_sql());
        q.add_compare(column, "<", before.to_sql());
    };
}

}  // namespace jox::api::market
