/*
 * Answers order requests from the history indexer and from the database. get_selling_order is the
 * one handler that also writes: it stores the orders it read before it answers. The lists of rows
 * tied to one order share order_rows, where the row type selects what is read. Failed reads are
 * logged and still give an OK answer with null, empty or default data; the one failure answer made
 * here follows a failed row update.
 */
#include "api/provider/order_views.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "api/market/chain_reads.hpp"
#include "api/provider/order_search.hpp"
#include "api/provider/provider_store.hpp"
#include "chain/indexer_json.hpp"
#include "chain/sync/selling_order_sync.hpp"
#include "db/json.hpp"
#include "db/paginate.hpp"
#include "db/query_parts.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "web/paging.hpp"
#include "web/path_id.hpp"

namespace jox::api::provider {
namespace {

// Reads the pool's orders from the history indexer, up to three tries; each failure is printed with the
// account and the try's index.
template <class Read>
auto read_indexer(const service::Services& services, const chain::AccountInfo& account, Read read) {
    return frame::with_retries(
        {market::kChainReadTries, market::kChainReadPause}, services.pause, [&] { return read(account); },
        [&](const auto& failed, int index) {
            log::print_line(fmt::format("get order failed account:[{}], error: {},retry : {}", account.account_name,
                                        failed.message(), index));
        });
}

// The first kMaxPageSize records: an answer lists no more whatever the indexer holds.
template <class Records>
Json records_json(const Records& records) {
    Json out = Json::array();
    for (const auto& r : records) {
        // Tested before the push, so the list ends at exactly kMaxPageSize. The cap applies to the
        // answer only: get_selling_order goes on to store every record it read.
        if (static_cast<int64_t>(out.size()) == db::kMaxPageSize) break;
        out.push_back(chain::indexer::to_json(r));
    }
    return out;
}

// One page of an order's rows of `Row` (by id), with their number.
template <class Row>
web::Answer order_rows(db::Database& db, web::Context& ctx, std::string_view read_message,
                       std::string_view count_message) {
    const web::PageTexts page = web::page_texts(ctx);
    const int64_t order_id = web::id_param(ctx);
    ProviderStore store(db);
    // `Row` has to be named in both store calls, so that the page and its total speak of the same
    // kind of row.
    auto rows = store.order_row_page<Row>(order_id, page.page_number, page.page_size);
    // Remains [] when the read fails or finds nothing, so the answer holds a list in every case.
    Json data = Json::array();
    // An empty page is logged as a not-found error under the same message as a failed read, so
    // that message alone does not show that the database failed.
    if (!rows) web::log_failure(read_message, rows.error());
    else if (rows->empty())
        web::log_failure(read_message, make_error(std::string(db::kRecordNotFound), ErrorKind::not_found));
    else data = db::to_json(*rows);
    // Counted whatever the page read gave: a page past the end lists [] together with the full
    // total.
    int64_t total = 0;
    if (auto n = store.count_order_rows<Row>(order_id)) total = *n;
    else web::log_failure(count_message, n.error());
    return web::ok(web::paged_answer(total, page, std::move(data)));
}

}  // namespace

web::Answer ProviderOrderViews::get_purchased_order(web::Context&) {
    auto account = services_.account();
    auto orders = read_indexer(services_, *account, [](const chain::AccountInfo& a) { return a.get_orders_info(); });
    // null means that every try failed, [] that the indexer answered with no orders.
    Json data = orders ? records_json(*orders) : Json(nullptr);
    log::print_line(web::dump(data));
    // The move empties `data`, so it has to come after the dump above.
    return web::ok(Json{{"data", std::move(data)}});
}

web::Answer ProviderOrderViews::get_selling_order(web::Context&) {
    log::file_println("Start to get selling order....");
    auto account = services_.account();
    auto orders = read_indexer(services_, *account,
                               [](const chain::AccountInfo& a) { return a.get_selling_orders_info(); });
    // Without an answer from the indexer nothing is written, and the stored rows stay as they
    // were.
    if (!orders) return web::ok(Json{{"data", nullptr}});
    // The answer is built from the indexer's records and not from stored rows, so an order whose
    // creation fails below is still listed.
    Json data = records_json(*orders);
    log::print_line(web::dump(data));
    // The rows are written one by one, with the creation lock taken anew for each order. Other
    // creators wait for one order at most, not for the whole list.
    for (const auto& order : *orders) {
        models::FindSellingOrder row = chain::sync::selling_order_row(order);
        row.order_created_at = {};  // set by the selling-order sync for orders on the pool's bills
        // Looked up and created under the creation lock, so that the order never gets a second row.
        auto creating = services_.selling_orders->lock_creation();
        // `creating` lives to the end of this pass, so the lock covers the lookup as well as the
        // write that depends on it.
        ProviderStore store(services_.db());
        auto present = store.count_selling_orders(row.order_id);
        if (present && *present > 0) {
            auto changed = store.update_selling_order(row);
            // Ends the request at the first failed update: the orders before it stay stored, those
            // after it are not touched in this call.
            if (!changed) return web::fail_logged("Failed to change selling order", changed.error());
            continue;
        }
        // A failed creation is left to the next read.
        if (auto created = store.create_selling_order(row); !created)
            log::warn("Failed to store a selling order", {{"order_id", row.order_id}, {"error", created.message()}});
    }
    return web::ok(Json{{"data", std::move(data)}});
}

web::Answer ProviderOrderViews::get_selling_order_search(const GetSellingOrderSearchItem& search, web::Context& ctx) {
    const web::PageTexts page = web::page_texts(ctx);
    auto found = search_selling_orders(services_, search, page);
    // Stays null when the search named neither a bill nor an order; a search that found nothing
    // gives [].
    Json data = nullptr;
    if (found.orders) {
        data = Json::array();
        for (const auto& order : *found.orders) data.push_back(to_json(order));
    }
    // Built with an empty list for the total and the paging fields; the real data is put in
    // afterwards, since it may be null here.
    Json result = web::paged_answer(found.total, page, Json::array());
    result["data"] = std::move(data);
    return web::ok(std::move(result));
}

// Fills only the stored row. Unlike in the search, no fill step runs, so the miners and the
// challenge counts keep their defaults.
web::Answer ProviderOrderViews::get_selling_order_by_id(web::Context& ctx) {
    auto row = ProviderStore(services_.db()).selling_order(ctx.param("id"));
    FindSellingOrder answer;
    // An order that is not found leaves the default item, which goes out as an OK answer; the
    // cause appears only in the log.
    if (row) answer.row = std::move(*row);
    else web::log_failure("Failed to query FindSellingOrder information based on id", row.error());
    return web::ok(to_json(answer));
}

web::Answer ProviderOrderViews::get_merkle_by_order_id(web::Context& ctx) {
    // Both texts are for the log; the answer never carries them.
    return order_rows<models::MerkleEntity>(services_.db(), ctx, "Failed to query MerkleEntity information based on id",
                                            "Query MerkleEntity number failed");
}

web::Answer ProviderOrderViews::get_ans_challenge_by_order_id(web::Context& ctx) {
    // Differs from the other two lists by order id only in the row type and the log texts, so a
    // change to paging or to failures belongs in order_rows.
    return order_rows<models::ChallengeRespEntity>(services_.db(), ctx,
                                                   "Failed to query challengeEntity information based on id",
                                                   "Query ChallengeRespEntity number failed");
}

web::Answer ProviderOrderViews::get_arbitration_by_order_id(web::Context& ctx) {
    return order_rows<models::ArbitrationEntity>(services_.db(), ctx,
                                                 "Failed to query arbitrationEntity information based on id",
                                                 "Query ArbitrationEntity number failed");
}

}  // namespace jox::api::provider
