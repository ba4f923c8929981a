/*
 * Turns the page number and page size texts into a row offset and limit, which a returned scope
 * later sets on a query's parts.
 */
#include "db/paginate.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "frame/utils.hpp"

namespace jox::db {

namespace {

std::optional<int64_t> read_integer(std::string_view text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::plus_then_minus);
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

PageWindow page_window(std::string_view page_number, std::string_view page_size) {
    PageWindow w;
    auto size = read_integer(page_size);
    w.limit = size && *size > 0 ? std::min(*size, kMaxPageSize) : 10;
    auto page = read_integer(page_number);
    // A missing or zero page counts as page 1; a negative one passes through and is caught by the
    // next test.
    int64_t p = page && *page != 0 ? *page : 1;
    // Page "3" with size "20" gives (3 - 1) * 20 = 40. The limit is at least 1 here, so it can
    // divide the maximum, which detects overflow before multiplying.
    if (p <= 1) {
        w.offset = 0;
    } else if (p - 1 > std::numeric_limits<int64_t>::max() / w.limit) {
        w.offset = std::numeric_limits<int64_t>::max();  // far beyond any table: an empty page
    } else {
        w.offset = (p - 1) * w.limit;
    }
    return w;
}

Scope paginate(std::string_view page_number, std::string_view page_size) {
    PageWindow w = page_window(page_number, page_size);
    return [w](QueryParts& q) {
        q.set_offset(w.offset);
        q.set_limit(w.limit);
    };
}

}  // namespace jox::db
