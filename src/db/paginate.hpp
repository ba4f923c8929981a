#pragma once
// The paging scope of list queries: page number and page size texts as received -> OFFSET and LIMIT.
#include <cstdint>
#include <string_view>

#include "db/query_parts.hpp"

namespace jox::db {

// The most rows any list answers per page, whatever size the request asks for.
inline constexpr int64_t kMaxPageSize = 1000;

struct PageWindow {
    int64_t offset = 0;
    int64_t limit = 10;
};

// Size: a decimal integer (optional sign), 10 when not one or not above 0, kMaxPageSize when above it.
// Page: read the same way, 1 when not an integer or 0; a negative page gives the first page.
PageWindow page_window(std::string_view page_number, std::string_view page_size);

// The scope that applies page_window to a query.
Scope paginate(std::string_view page_number, std::string_view page_size);

}  // namespace jox::db
