#pragma once
// The paging texts of list requests, read from the query as received (the database's paging scope
// turns them into an offset and a limit; answers echo them unchanged), and the answer of a paged list.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/context.hpp"
#include "web/json.hpp"

namespace jox::web {

struct PageTexts {
    std::string page_number;  // "pageNumber", default "1"
    std::string page_size;    // "pageSize", default "10"
};

std::string page_number(const Context& ctx);
std::string page_size(const Context& ctx);
PageTexts page_texts(const Context& ctx);

// The key order of a paged answer: sorted, or total first as the manage group's lists write it.
enum class PageKeys {
    sorted,       // "data", "pageNumber", "pageSize", "total"; a null `rows` is written as an empty list
    total_first,  // "total", "pageSize", "pageNumber", "data"; `rows` as given, null included
};

// The page's rows, the paging texts as the request gave them and the total of matching rows.
Json paged_answer(int64_t total, const PageTexts& texts, Json rows, PageKeys keys = PageKeys::sorted);

// A page asked for by number: {"pageNumber", "pageSize", "total", <rows_key>} in that order, the page
// number and size as numbers (as the caller corrected them) and `rows` as given.
Json numbered_page_answer(int64_t page_number, int64_t page_size, int64_t total, std::string_view rows_key, Json rows);

}  // namespace jox::web
