#pragma once
// The paging texts of list requests, read from the query as received (the database's paging scope
// turns them into an offset and a limit; answers echo them unchanged).
#include <string>

#include "web/context.hpp"

namespace jox::web {

struct PageTexts {
    std::string page_number;  // "pageNumber", default "1"
    std::string page_size;    // "pageSize", default "10"
};

std::string page_number(const Context& ctx);
std::string page_size(const Context& ctx);
PageTexts page_texts(const Context& ctx);

}  // namespace jox::web
