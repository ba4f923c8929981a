/*
 * Selects stored selling orders by bill or order id between two dates, then adds file figures,
 * miners and challenge counts. search_selling_orders reads one page of rows, wraps each row in a
 * result item and passes the same vector through three fill steps. Each step gathers its ids from
 * the whole list before it reads. A figure that cannot be read stays 0 or empty, and the orders
 * are returned all the same.
 */
#include "api/provider/order_search.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "api/market/filter_dates.hpp"
#include "api/provider/bill_search.hpp"
#include "api/provider/file_figures.hpp"
#include "api/provider/provider_store.hpp"
#include "frame/log.hpp"
#include "storage/daemon_client.hpp"
#include "web/answer.hpp"
#include "web/path_id.hpp"

namespace jox::api::provider {
namespace {

using models::FindSellingOrder;

// One page of the orders that `narrow` selects, with the number of all of them when `count` is set.
struct OrderPage {
    std::vector<FindSellingOrder> rows;
    // Stays 0 when no count was asked for or when the count failed.
    int64_t total = 0;
};

// Rows and count use the same filter, so the total covers all pages of the selection. The two
// reads fail independently: rows can come back with a total of 0, and a total without rows.
OrderPage read_order_page(ProviderStore& store, const web::PageTexts& page, const SellingOrderFilter& filter,
                          bool count) {
    OrderPage out;
    auto rows = store.selling_order_page(filter, page.page_number, page.page_size);
    if (rows) out.rows = std::move(*rows);
    else web::log_failure("Query number failed", rows.error());
    if (!count) return out;
    if (auto n = store.count_selling_orders(filter)) out.total = *n;
    else web::log_failure("Query number failed", n.error());
    return out;
}

void fill_file_figures(std::vector<provider::FindSellingOrder>& orders, const std::string& daemon_address) {
    std::vector<std::vector<OrderKey>> groups;
    // Each order forms a group of its own, which keeps its sums separate. The answers come in
    // group order, so index i means the same order in `figures` and `orders`.
    for (const auto& o : orders) groups.push_back({{o.row.order_id, o.row.zov_id}});
    auto figures = read_file_figures(daemon_address, groups);
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const FileFigures files = figures[i].value_or(FileFigures{});
        orders[i].row.file_count = files.count;
        orders[i].row.file_total = files.total;
    }
}

// Goes from the orders to their locked shares, from the shares to the miners, and then back to
// each order by its id.
void fill_miners(ProviderStore& store, std::vector<provider::FindSellingOrder>& orders) {
    std::vector<std::string> ids;
    for (const auto& o : orders) ids.push_back(o.row.order_id);
    // Done before the first read that can fail, so that even an early return leaves an empty list
    // and not nothing. The loop below also dereferences it.
    for (auto& o : orders) o.miner_info.emplace();
    auto shares = store.locked_shares_of_orders(ids);
    if (!shares) return web::log_failure("Query MinerSpaceDistribute failed", shares.error());
    std::vector<int64_t> miner_ids;
    for (const auto& s : *shares) miner_ids.push_back(s.miner_id);
    auto miners = store.miners_by_id(miner_ids);
    // No return here: the shares alone are enough for miner_count, and only the endpoints are
    // lost.
    if (!miners) web::log_failure("Query MinerEntity failed", miners.error());
    std::map<std::string, std::vector<int64_t>> miners_of_order;
    for (const auto& s : *shares) miners_of_order[s.order_id].push_back(s.miner_id);
    for (auto& o : orders) {
        auto its = miners_of_order.find(o.row.order_id);
        if (its == miners_of_order.end()) continue;
        // An order may have several shares with the same miner: shares of miners 7, 7 and 9 give a
        // miner_count of 2.
        std::set<int64_t> distinct(its->second.begin(), its->second.end());
        o.miner_count = static_cast<int64_t>(distinct.size());
        if (!miners) continue;
        for (int64_t id : its->second) {
            auto m = miners->find(id);
            if (m == miners->end()) continue;
            // Endpoints are listed in the order of the shares, each text once. The list can be
            // shorter than miner_count, when two miners have the same endpoint or a miner was not
            // found.
            std::string endpoint = miner_endpoint(m->second);
            if (std::find(o.miner_info->begin(), o.miner_info->end(), endpoint) == o.miner_info->end())
                o.miner_info->push_back(std::move(endpoint));
        }
    }
}

void fill_answers(ProviderStore& store, std::vector<provider::FindSellingOrder>& orders) {
    std::vector<int64_t> ids;
    // An id that does not parse takes its place as 0 and is not skipped, so that ids[i] still
    // belongs to orders[i] below.
    for (const auto& o : orders) ids.push_back(web::decimal_id(o.row.order_id).value_or(0));
    auto figures = store.answer_figures_by_order(ids);
    // The three counts come from this single read, so its failure is logged under the message of
    // each.
    if (!figures) {
        web::log_failure("Query ChallengeRespEntity number failed", figures.error());
        web::log_failure("Query ChallengeRespEntity success number failed", figures.error());
        web::log_failure("Query ChallengeRespEntity failed number failed", figures.error());
    }
    for (std::size_t i = 0; i < orders.size(); ++i) {
        ChallengeCounters counters;
        if (figures) {
            if (auto it = figures->find(ids[i]); it != figures->end()) {
                counters.user_challenge_count = it->second.all;
                counters.user_challenge_success_count = it->second.success;
                counters.user_challenge_failed_count = it->second.failed;
                orders[i].last_challenge_time = it->second.newest;
            }
        }
        // Set even when the order has no figures, so the answer then carries the default counters.
        orders[i].challenge_info = counters;
    }
}

}  // namespace

std::string miner_endpoint(const models::MinerEntity& miner) {
    // A stored address is returned as it is, with no scheme put before it.
    if (!miner.address.empty()) return miner.address;
    return fmt::format("http://{}:{}", miner.ipaddress, miner.port);
}

OrderSearchResult search_selling_orders(const service::Services& services, const GetSellingOrderSearchItem& search,
                                        const web::PageTexts& page) {
    const db::Timestamp start = market::filter_date(search.start_time);
    const db::Timestamp end = market::filter_date(search.end_time);
    log::file_println("startTimeT is " + logged_date(start));
    log::file_println("endTimeT is " + logged_date(end));
    ProviderStore store(services.db());

    OrderSearchResult result;
    if (search.bill_id.empty() && search.order_id.empty()) return result;
    OrderPage found;
    SellingOrderFilter filter{search.bill_id, std::nullopt, start, end};
    // When both ids are given, the order read below replaces this page and its total.
    if (!search.bill_id.empty()) found = read_order_page(store, page, filter, true);
    if (!search.order_id.empty()) {
        // An order id names one order: its total is 1 whatever the page holds.
        filter.order_id = search.order_id;
        // The filter still holds the bill id and both dates, so they are passed along with the
        // order id.
        found = read_order_page(store, page, filter, false);
        found.total = 1;
    }
    result.total = found.total;
    // From here on the list exists even if the page is empty or its read failed, which callers see
    // as [] and not as null.
    auto& orders = result.orders.emplace();
    for (auto& row : found.rows) {
        orders.emplace_back();
        orders.back().row = std::move(row);
    }
    // The three steps write different fields and read none of each other's, so their order is
    // free. They need the rows in place, since each takes the order ids from them.
    fill_file_figures(orders, services.daemon->address());
    fill_miners(store, orders);
    fill_answers(store, orders);
    return result;
}

}  // namespace jox::api::provider
