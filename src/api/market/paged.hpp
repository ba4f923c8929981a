#pragma once
// The answer of a paged list: the page's rows, the total of matching rows and the paging texts exactly
// as the request gave them (or their defaults).
#include <cstdint>

#include "db/paginate.hpp"
#include "web/json.hpp"
#include "web/paging.hpp"

namespace jox::api::market {

// {"data", "pageNumber", "pageSize", "total"}; a null `rows` is written as an empty list.
web::Json paged(int64_t total, const web::PageTexts& texts, web::Json rows);

// The offset and limit of the page that the texts name.
db::PageWindow page_of(const web::PageTexts& texts);

}  // namespace jox::api::market
