/*
 * Maps a list's paging texts to a database offset and limit.
 */
#include "api/market/paged.hpp"

namespace jox::api::market {

db::PageWindow page_of(const web::PageTexts& texts) { return db::page_window(texts.page_number, texts.page_size); }

}  // namespace jox::api::market
