#include "api/market/paged.hpp"

namespace jox::api::market {

web::Json paged(int64_t total, const web::PageTexts& texts, web::Json rows) {
    if (rows.is_null()) rows = web::Json::array();
    return web::sorted_map({{"total", total},
                            {"pageSize", texts.page_size},
                            {"pageNumber", texts.page_number},
                            {"data", std::move(rows)}});
}

db::PageWindow page_of(const web::PageTexts& texts) { return db::page_window(texts.page_number, texts.page_size); }

}  // namespace jox::api::market
