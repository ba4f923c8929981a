#include "web/paging.hpp"

namespace jox::web {

std::string page_number(const Context& ctx) { return ctx.default_query("pageNumber", "1"); }
std::string page_size(const Context& ctx) { return ctx.default_query("pageSize", "10"); }
PageTexts page_texts(const Context& ctx) { return {page_number(ctx), page_size(ctx)}; }

Json paged_answer(int64_t total, const PageTexts& texts, Json rows) {
    if (rows.is_null()) rows = Json::array();
    return sorted_map({{"total", total},
                       {"pageSize", texts.page_size},
                       {"pageNumber", texts.page_number},
                       {"data", std::move(rows)}});
}

}  // namespace jox::web
