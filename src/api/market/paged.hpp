#pragma once
// The page window of a list's paging texts.
#include <cstdint>

#include "db/paginate.hpp"
#include "web/json.hpp"
#include "web/paging.hpp"

namespace jox::api::market {

// The paged answer (web::paged_answer) under the name the market rules know it by.
inline constexpr auto& paged = web::paged_answer;

// The offset and limit of the page that the texts name.
db::PageWindow page_of(const web::PageTexts& texts);

}  // namespace jox::api::market
