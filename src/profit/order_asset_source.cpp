/*
 * Fetches an order's records from the indexer page by page and turns each answer body into incomes
 * through read_order_asset_page. The paging loop in all calls page with a growing skip, and page
 * posts through the injected post_ inside the retry helper. Because the exchange and the waits are
 * both passed in, the retry and paging rules here do not depend on a real connection or clock. The
 * object changes none of its members after construction, so each call stands alone.
 */
#include "profit/order_asset_source.hpp"

#include "frame/log.hpp"
#include "outbound/http_transfer.hpp"

namespace jox::profit {
namespace {

bool asks_again(long status) { return status == 400 || status == 500; }

// Enough of an answer to see what came back, without flooding the log.
constexpr size_t kLoggedBodyBytes = 4096;

}  // namespace

GraphqlPost outbound_graphql_post() {
    return [](const std::string& url, const std::string& query) -> Result<IndexerAnswer> {
        outbound::TransferRequest request;
        request.post = true;
        request.url = url;
        request.headers = {{"Content-Type", "application/graphql"}, {"User-Agent", "Agent "}};
        request.body = query;
        request.limits.connect = kIndexerConnectLimit;
        request.limits.total = kIndexerRequestLimit;
        auto answer = outbound::perform_transfer(request);
        if (!answer) return answer.error();
        // The status is handed on without being judged, so a 500 is still a successful exchange
        // here and page decides what it means.
        return IndexerAnswer{answer->status, std::move(answer->body)};
    };
}

OrderAssetSource::OrderAssetSource(std::string endpoint, GraphqlPost post, frame::Pause sleep)
    : endpoint_(std::move(endpoint)), post_(std::move(post)), sleep_(std::move(sleep)) {}

Result<OrderAssetPage> OrderAssetSource::page(int64_t order_id, int64_t bill_id, int64_t limit, int64_t skip) const {
    const std::string query = order_asset_query(order_id, limit, skip);
    // Only an answer whose status asks again is a failed try; a failed transfer ends the tries.
    Result<IndexerAnswer> answer = make_error("the indexer was not asked");
    // The returned Status only tells the retry helper whether to go on; the real outcome stays in
    // answer, which each try overwrites. Four answers of 500 in a row mean four posts with three
    // pauses of 5 s between them, and the last 500 then reaches the status check below.
    auto ask = [&]() -> Status {
        answer = post_(endpoint_, query);
        if (answer && asks_again(answer->status)) return make_error("the indexer asks again");
        return {};
    };
    (void)frame::with_retries(
        {.tries = 1 + kIndexerRetries, .pause_for = kIndexerRetryPause, .pause_after_last = false}, sleep_, ask,
        [](const Status&) {});
    const std::string order = std::to_string(order_id);
    if (!answer) {
        log::error("order asset request failed",
                   {{"orderId", order}, {"skip", std::to_string(skip)}, {"error", answer.message()}});
        return OrderAssetPage{};
    }
    if (answer->status != 200) {
        log::error("order asset request refused",
                   {{"orderId", order}, {"skip", std::to_string(skip)}, {"status", std::to_string(answer->status)}});
        return OrderAssetPage{};
    }
    log::debug("order asset page", {{"orderId", order},
                                    {"limit", std::to_string(limit)},
                                    {"skip", std::to_string(skip)},
                                    {"body", answer->body.substr(0, kLoggedBodyBytes)}});
    return read_order_asset_page(answer->body, order_id, bill_id);
}

Result<std::vector<Income>> OrderAssetSource::all(int64_t order_id, int64_t bill_id) const {
    std::vector<Income> incomes;
    // With 23 records the requests use skip 0, 10 and 20 and receive 10, 10 and 3, where the loop
    // ends. With exactly 20, a third request that receives none is needed to find the end. An
    // empty page given for a failed exchange ends the loop in the same way.
    for (int64_t skip = 0;; skip += kOrderAssetPageSize) {
        auto one = page(order_id, bill_id, kOrderAssetPageSize, skip);
        if (!one) return one.error();
        for (auto& income : one->incomes) incomes.push_back(std::move(income));
        // Counted on the records received, so that skipped kinds never end the fetch early.
        if (one->received < static_cast<size_t>(kOrderAssetPageSize)) break;
    }
    return incomes;
}

}  // namespace jox::profit
