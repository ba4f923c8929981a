#pragma once
// The paging texts of list requests, read from the query as received (the database's paging scope
// turns them into an offset and a limit; answers echo them unchanged), and the answer of a paged list.
#include <cstdint>
#include <string>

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

// {"data", "pageNumber", "pageSize", "total"}: the page's rows (a null `rows` is written as an empty
// list), the paging texts as the request gave them and the total of matching rows.
Json paged_answer(int64_t total, const PageTexts& texts, Json rows);

}  // namespace jox::web
