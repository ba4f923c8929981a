/*
 * Answers bill requests as JSON from two sources: the database, through ProviderStore and
 * search_bills, and the history indexer, through indexer_bills. The paged lists take the page
 * texts from the request, read one page of rows, read the total separately and join both in
 * web::paged_answer. A failed row read ends such a page with a failure answer, while a failed
 * count is logged and leaves 0. The two searches differ only in the BillSearchKind they pass on.
 */
#include "api/provider/bill_views.hpp"

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "api/market/chain_reads.hpp"
#include "api/market/filter_dates.hpp"
#include "api/provider/bill_search.hpp"
#include "api/provider/provider_store.hpp"
#include "chain/indexer_json.hpp"
#include "db/json.hpp"
#include "frame/json.hpp"
#include "frame/print_line.hpp"
#include "web/paging.hpp"
#include "web/path_id.hpp"

namespace jox::api::provider {
namespace {

// Starts from an explicit array, so that an empty list is written as [] and not as null.
Json bill_list_json(const std::vector<GetBillItem>& items) {
    Json rows = Json::array();
    for (const auto& item : items) rows.push_back(to_json(item));
    return rows;
}

// Bills from the history indexer, tried up to three times; null when nothing came back.
template <class Read>
web::Answer indexer_bills(const service::Services& services, Read read) {
    // Kept in a local for the whole call, since the lambda reads the account by reference on every
    // try.
    auto account = services.account();
    auto bills = market::read_with_retries([&] { return read(*account); }, services.pause);
    Json data = nullptr;
    if (bills) {
        // An indexer that answers with no bills gives [], which keeps that case apart from the
        // null of a failed read.
        data = Json::array();
        for (const auto& bill : *bills) data.push_back(chain::indexer::to_json(bill));
    }
    return web::ok(Json{{"data", std::move(data)}});
}

}  // namespace

web::Answer ProviderBillViews::get_bills(web::Context& ctx) {
    const web::PageTexts page = web::page_texts(ctx);
    db::Database& db = services_.db();
    ProviderStore store(db);
    auto rows = store.active_bill_page(bill_list_columns(), page.page_number, page.page_size);
    if (!rows) {
        // The store's error text goes to the log only; the caller gets a fixed message.
        log::print_line(rows.message());
        return web::fail("Bill query failed");
    }
    std::vector<GetBillItem> items;
    std::vector<std::string> ids;
    for (const auto& row : *rows) {
        items.emplace_back().row = row;
        // Cleared first, so that a bill without an entry in `counts`, or a failed count query,
        // shows 0 and not a value that came with the row.
        items.back().row.order_count = 0;
        ids.push_back(row.bill_id);
    }
    // One read covers the whole page. Its failure costs only the counts, and the bills are still
    // listed.
    if (auto counts = store.order_counts_by_bill(ids)) {
        for (auto& item : items)
            if (auto it = counts->find(item.row.bill_id); it != counts->end()) item.row.order_count = it->second;
    } else {
        web::log_failure("Query order number failed", counts.error());
    }
    // Counts the active bills as a whole, not those of this page: with 25 bills and pages of 10,
    // page 3 lists 5 and the total stays 25.
    int64_t total = 0;
    if (auto n = store.count_active_bills()) {
        total = *n;
    } else {
        web::log_failure("Query bill number failed", n.error());
    }
    return web::ok(web::paged_answer(total, page, bill_list_json(items)));
}

// search_bills returns a plain result and no error, so neither search has a failure answer of its
// own.
web::Answer ProviderBillViews::get_bill_search(const GetBillSearchItem& search, web::Context& ctx) {
    auto found = search_bills(services_, search, web::page_texts(ctx), BillSearchKind::active);
    return web::ok(web::paged_answer(found.total, web::page_texts(ctx), bill_list_json(found.items)));
}

web::Answer ProviderBillViews::get_un_bills(const GetBillSearchItem& search, web::Context& ctx) {
    auto found = search_bills(services_, search, web::page_texts(ctx), BillSearchKind::withdrawn);
    return web::ok(web::paged_answer(found.total, web::page_texts(ctx), bill_list_json(found.items)));
}

web::Answer ProviderBillViews::get_bill_by_id(web::Context& ctx) {
    // The id is parsed and written back as decimal text, so the lookup uses the number's plain
    // form. get_bill_failed_challenge passes the path text on as it is.
    const int64_t id = web::id_param(ctx);
    auto row = ProviderStore(services_.db()).bill_by_id(std::to_string(id));
    if (!row) {
        web::log_failure("Failed to query GetBillById information based on id", row.error());
        // An unknown bill and a failed read both end here, as an OK answer with a default item;
        // only the log tells them apart.
        return web::ok(to_json(GetBillItem{}));
    }
    GetBillItem item;
    item.row = std::move(*row);
    return web::ok(to_json(item));
}

web::Answer ProviderBillViews::get_bill_failed_challenge(web::Context& ctx) {
    const web::PageTexts page = web::page_texts(ctx);
    const std::string bill_id = ctx.param("id");
    ProviderStore store(services_.db());
    auto rows = store.failed_answer_page(bill_id, page.page_number, page.page_size);
    if (!rows) {
        web::log_failure("Query ChallengeRespEntity failed failed", rows.error());
        return web::fail("Query ChallengeRespEntity failed");
    }
    int64_t total = 0;
    if (auto n = store.count_failed_answers(bill_id)) {
        total = *n;
    } else {
        web::log_failure("Query ChallengeResp failed number failed", n.error());
    }
    return web::ok(web::paged_answer(total, page, db::to_json(*rows)));
}

web::Answer ProviderBillViews::get_bill(web::Context&) {
    return indexer_bills(services_, [](const chain::AccountInfo& a) { return a.get_bill_ids(); });
}

web::Answer ProviderBillViews::get_un_bill(web::Context&) {
    return indexer_bills(services_, [](const chain::AccountInfo& a) { return a.get_un_bill_ids(); });
}

}  // namespace jox::api::provider
