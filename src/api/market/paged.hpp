#pragma once
// The page window of a list's paging texts.
#include <cstdint>
#include <utility>

#include "db/paginate.hpp"
#include "web/json.hpp"
#include "web/paging.hpp"

namespace jox::api::market {

// The paged answer (web::paged_answer, keys sorted) under the name the market rules know it by.
inline Json paged(int64_t total, const web::PageTexts& texts, Json rows) {
    return web::paged_answer(total, texts, std::move(rows));
}

// The offset and limit of the page that the texts name.
db::PageWindow page_of(const web::PageTexts& texts);

}  // namespace jox::api::market
