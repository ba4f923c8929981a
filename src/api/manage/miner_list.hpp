#pragma once
// The page of GET `miner`: each live miner with its rent, profit, orders, storage-token figures and
// locked bill shares, read with a fixed number of statements per page.
#include <string>

#include "api/manage/miner_store.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "web/json.hpp"

namespace jox::api::manage {

// {total, pageSize, pageNumber, data}; the page texts come back as received.
Json miner_list_page(MinerStore& store, const std::string& page_number, const std::string& page_size);

}  // namespace jox::api::manage
