/*
 * Turns a request's paging query into texts and builds paged list answers, one form echoing those
 * texts, the other taking numbers.
 */
#include "web/paging.hpp"

namespace jox::web {

std::string page_number(const Context& ctx) { return ctx.default_query("pageNumber", "1"); }
std::string page_size(const Context& ctx) { return ctx.default_query("pageSize", "10"); }
// Filled by position, number first; both fields are strings, so a swap would still compile.
PageTexts page_texts(const Context& ctx) { return {page_number(ctx), page_size(ctx)}; }

Json paged_answer(int64_t total, const PageTexts& texts, Json rows, PageKeys keys) {
    if (keys == PageKeys::sorted && rows.is_null()) rows = Json::array();
    Json out = Json::object();
    out["total"] = total;
    out["pageSize"] = texts.page_size;
    out["pageNumber"] = texts.page_number;
    out["data"] = std::move(rows);
    // The keys went in as total_first wants them, so only the sorted form needs another pass.
    return keys == PageKeys::sorted ? sort_keys(std::move(out)) : out;
}

Json numbered_page_answer(int64_t page_number, int64_t page_size, int64_t total, std::string_view rows_key, Json rows) {
    return Json{{"pageNumber", page_number},
                {"pageSize", page_size},
                {"total", total},
                {std::string(rows_key), std::move(rows)}};
}

}  // namespace jox::web
