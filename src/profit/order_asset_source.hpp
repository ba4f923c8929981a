#pragma once
// The order-asset records of one order, read from the history indexer's GraphQL endpoint (the setting
// "orderAssetApi") ten at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/result.hpp"
#include "frame/retry.hpp"
#include "profit/order_asset_page.hpp"

namespace jox::profit {

struct IndexerAnswer {
    long status = 0;
    std::string body;
};
// One POST of GraphQL text; an error is a failed exchange (address, connection, time limit), not a status.
using GraphqlPost = std::function<Result<IndexerAnswer>(const std::string& url, const std::string& query)>;

inline constexpr std::chrono::seconds kIndexerConnectLimit{3};
inline constexpr std::chrono::seconds kIndexerRequestLimit{30};
inline constexpr std::chrono::seconds kIndexerRetryPause{5};
inline constexpr int kIndexerRetries = 3;

// Posts through the outbound transfer with the indexer's time limits (connect 3 s, whole request 30 s).
GraphqlPost outbound_graphql_post();

class OrderAssetSource {
public:
    OrderAssetSource(std::string endpoint, GraphqlPost post = outbound_graphql_post(),
                     frame::Pause sleep = frame::real_pause);

    // One page: a status of 400 or 500 is asked again after 5 s, at most 3 more times. A failed exchange
    // or a final status other than 200 gives an empty page (logged); an answer that does not read fails.
    Result<OrderAssetPage> page(int64_t order_id, int64_t bill_id, int64_t limit, int64_t skip) const;
    // Every page until one comes back with fewer than 10 records; a failed page fails the whole fetch.
    Result<std::vector<Income>> all(int64_t order_id, int64_t bill_id) const;

private:
    std::string endpoint_;
    GraphqlPost post_;
    frame::Pause sleep_;  // the waits between retries; tests pass one that does not sleep
};

}  // namespace jox::profit
