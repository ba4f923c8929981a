/*
 * Searches active or withdrawn bills and completes each with miners, dividends, orders, file
 * figures and challenge answers. The rows are selected first, by one bill id or by page; they are
 * then copied into items, and each kind of figure is read once for all ids and spread over the
 * items. The untouched rows stay beside the items, index by index, to show whether file figures
 * have changed. Failed reads are logged and leave defaults or stored values, so the search itself
 * returns no error.
 */
#include "api/provider/bill_search.hpp"

#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "api/market/filter_dates.hpp"
#include "api/provider/file_figures.hpp"
#include "api/provider/provider_store.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "storage/daemon_client.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {
namespace {

using models::BillEntity;

// How a search selects its bills (see search_bills).
struct Selection {
    bool by_bill_id = false;  // one bill id, not paged
    bool by_dates = false;    // a start date was given
};

// Copies the shared list, then adds the columns that only the search needs: the stored dividend,
// and the counts that serve as fallback and for comparison.
std::vector<std::string_view> search_columns() {
    std::vector<std::string_view> columns = bill_list_columns();
    columns.insert(columns.end(), {"id", "order_count", "bill_dividend", "file_count", "file_total"});
    return columns;
}

// Logs a failed total; the message differs by search and way of selection, and some ways log nothing.
void log_failed_total(BillSearchKind kind, const Selection& how, const Error& error) {
    // An active search stays silent only when both a bill id and a start date were given; a
    // withdrawn one stays silent for any bill id.
    if (kind == BillSearchKind::active) {
        if (!(how.by_bill_id && how.by_dates)) web::log_failure("Query bill number failed", error);
        return;
    }
    if (how.by_bill_id) return;
    web::log_failure(how.by_dates ? "Query number failed" : "Query bill number failed", error);
}

struct FoundBills {
    int64_t total = 0;
    std::vector<BillEntity> rows;
};

// Reads the rows and the total. A search by bill id is not paged, so its total is the number of
// rows found; a paged search counts separately with the same filter, and that count runs even if
// reading the rows failed.
FoundBills select_bills(ProviderStore& store, const GetBillSearchItem& search, const web::PageTexts& page,
                        BillSearchKind kind, const Selection& how, db::Timestamp start, db::Timestamp end) {
    BillFilter filter;
    filter.by_dates = how.by_dates;
    filter.after = start;
    filter.before = end;
    if (how.by_bill_id) filter.bill_id = search.bill_id;
    // State 0 selects active bills, 1 withdrawn ones.
    filter.bill_state = kind == BillSearchKind::active ? 0 : 1;
    filter.without_orders = search.provide == "no";
    FoundBills found;
    auto rows = how.by_bill_id ? store.bills_of_one_id(filter, search_columns())
                               : store.bill_search_page(filter, search_columns(), page.page_number, page.page_size);
    if (rows) found.rows = std::move(*rows);
    if (how.by_bill_id) {
        if (!rows) log_failed_total(kind, how, rows.error());
        found.total = static_cast<int64_t>(found.rows.size());
        return found;
    }
    if (!rows) web::log_failure("Query bill failed", rows.error());
    if (auto n = store.count_bills(filter)) found.total = *n;
    else log_failed_total(kind, how, n.error());
    return found;
}

// The figures of every bill found, each read once for all of them.
class BillFigures {
public:
    BillFigures(ProviderStore store, BillSearchKind kind, std::string daemon_address)
        : store_(store), kind_(kind), daemon_address_(std::move(daemon_address)) {}

    // Expects items[i] to be made from rows[i]; fill_orders compares the two by index.
    void fill(std::vector<GetBillItem>& items, const std::vector<BillEntity>& rows) {
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.row.bill_id);
        fill_miners(items, ids);
        fill_dividends(items, ids);
        fill_orders(items, rows, ids);
        fill_answers(items, ids);
    }

private:
    // A bill missing from the counts, or a failed read, leaves miner_count at 0.
    void fill_miners(std::vector<GetBillItem>& items, const std::vector<std::string>& ids) {
        auto counts = store_.miner_counts_by_bill(ids);
        if (!counts) return web::log_failure("Query miner number failed", counts.error());
        for (auto& item : items)
            if (auto it = counts->find(item.row.bill_id); it != counts->end()) item.miner_count = it->second;
    }

    // Does not return on failure: dividend must still be set to the bill's own dividend. With 1.5
    // on the bill and 0.25 from delivery it is 1.75; if the read fails it is 1.5.
    void fill_dividends(std::vector<GetBillItem>& items, const std::vector<std::string>& ids) {
        auto sums = store_.delivery_dividends_by_bill(ids);
        if (!sums) web::log_failure("Query income failed", sums.error());
        for (auto& item : items) {
            if (sums)
                if (auto it = sums->find(item.row.bill_id); it != sums->end())
                    item.delivery_dividend = it->second.to_double();
            item.dividend = item.row.bill_dividend.to_double() + item.delivery_dividend;
        }
    }

    // Replaces the stored order and file figures with ones worked out from the orders and the
    // daemon. If the orders cannot be read, it returns early: the items keep the figures they came
    // with and order_detail stays null.
    void fill_orders(std::vector<GetBillItem>& items, const std::vector<BillEntity>& rows,
                     const std::vector<std::string>& ids) {
        auto orders = store_.orders_of_bills(ids);
        if (!orders) return web::log_failure("Query order number failed", orders.error());
        // Holds pointers into *orders, which must therefore stay unchanged while this map is in
        // use.
        std::map<std::string, std::vector<const models::FindSellingOrder*>> by_bill;
        for (const auto& order : *orders) by_bill[order.bill_id].push_back(&order);

        // One daemon question per bill that has orders, all asked together.
        std::vector<std::string> asked;
        // Runs parallel to asked: groups[i] holds the orders of bill asked[i], and the figures
        // come back under the same index.
        std::vector<std::vector<OrderKey>> groups;
        for (const auto& [bill, its_orders] : by_bill) {
            asked.push_back(bill);
            auto& group = groups.emplace_back();
            for (const auto* order : its_orders) group.push_back({order->order_id, order->zov_id});
        }
        auto figures = read_file_figures(daemon_address_, groups);
        std::map<std::string, FileFigures> answered;
        // A bill whose figures could not be read gets default figures, so it has an entry like the
        // others.
        for (std::size_t i = 0; i < asked.size(); ++i) answered[asked[i]] = figures[i].value_or(FileFigures{});

        // Bill ids already written, so that a bill appearing in several items is stored at most
        // once.
        std::set<std::string> stored;
        for (std::size_t i = 0; i < items.size(); ++i) {
            GetBillItem& item = items[i];
            auto its = by_bill.find(item.row.bill_id);
            if (its == by_bill.end()) {
                // A bill without orders answers zeros and a null order_detail, and its stored file
                // figures are not touched.
                item.row.order_count = item.row.file_count = item.row.file_total = 0;
                continue;
            }
            item.order_detail.emplace();
            for (const auto* order : its->second)
                item.order_detail->push_back({order->order_created_at, order->order_id, order->user_id});
            item.row.order_count = static_cast<int64_t>(its->second.size());
            const FileFigures& files = answered[item.row.bill_id];
            item.row.file_count = files.count;
            item.row.file_total = files.total;
            // Compares with rows, not with item, whose figures were just overwritten and, for
            // withdrawn bills, zeroed before.
            const bool changed = rows[i].file_count != files.count || rows[i].file_total != files.total;
            // A zero count or total never replaces stored figures. Stored 3 and 900 against 4 and
            // 1200 leads to a write; against 0 and 0 it does not. The insert comes last, so only a
            // bill about to be written is marked.
            if (files.count != 0 && files.total != 0 && changed && stored.insert(item.row.bill_id).second) {
                // A failed write leaves the stored figures as they were; the answer does not depend on it.
                if (auto st = store_.store_bill_file_figures(item.row.bill_id, files.count, files.total); !st)
                    log::warn("Failed to store the file figures of a bill",
                              {{"bill_id", item.row.bill_id}, {"error", st.message()}});
            }
        }
    }

    // Sets challenge_info on each item even when the read failed, so the answer shows zero
    // counters instead of null. One failed read logs two messages, or three for withdrawn bills.
    void fill_answers(std::vector<GetBillItem>& items, const std::vector<std::string>& ids) {
        auto figures = store_.answer_figures_by_bill(ids);
        if (!figures) {
            web::log_failure("Query ChallengeRespEntity success number failed", figures.error());
            web::log_failure("Query ChallengeRespEntity failed: ", figures.error());
            if (kind_ == BillSearchKind::withdrawn)
                web::log_failure("Query ChallengeRespEntity number failed", figures.error());
        }
        for (auto& item : items) {
            ChallengeCounters counters;
            if (figures) {
                if (auto it = figures->find(item.row.bill_id); it != figures->end()) {
                    const AnswerFigures& f = it->second;
                    item.last_challenge_time = f.newest;
                    counters.user_challenge_success_count = f.success;
                    counters.user_challenge_failed_count = f.failed_replies;
                    // The total depends on the kind: with success 5, failed_replies 2 and all 9,
                    // an active bill shows 7 and a withdrawn one 9.
                    counters.user_challenge_count = kind_ == BillSearchKind::active ? f.success + f.failed_replies
                                                                                    : f.all;
                }
            }
            item.challenge_info = counters;
        }
    }

    ProviderStore store_;
    BillSearchKind kind_;
    std::string daemon_address_;
};

}  // namespace

std::string logged_date(const db::Timestamp& t) {
    // The first 19 characters are the date and time to the second; the fraction is dropped.
    return t.to_sql().substr(0, 19) + " +0000 UTC";  // to_sql(): "YYYY-MM-DD HH:MM:SS.ffffff"
}

BillSearchResult search_bills(const service::Services& services, const GetBillSearchItem& search,
                              const web::PageTexts& page, BillSearchKind kind) {
    log::print_line(fmt::format("{} {} {}", search.bill_id, search.start_time, search.end_time));
    db::Timestamp start, end;
    if (!search.start_time.empty()) {
        start = market::filter_date(search.start_time);
        log::file_println("startTimeT is " + logged_date(start));
    }
    if (!search.end_time.empty()) {
        end = market::filter_date(search.end_time);
        log::file_println("endTimeT is " + logged_date(end));
    }
    // An end date alone does not make this a search by dates; only the start date decides.
    const Selection how{!search.bill_id.empty(), !search.start_time.empty()};
    ProviderStore store(services.db());
    FoundBills found = select_bills(store, search, page, kind, how, start, end);

    BillSearchResult result;
    result.total = found.total;
    for (const auto& row : found.rows) {
        GetBillItem& item = result.items.emplace_back();
        item.row = row;
        // Withdrawn bills start from 0 so that stored file figures do not show if reading the
        // orders fails; active bills keep theirs in that case.
        if (kind == BillSearchKind::withdrawn) item.row.file_count = item.row.file_total = 0;
    }
    // Uses found.rows as selected, so they must not be changed or moved away before this. The
    // daemon is dereferenced even when no bill was found.
    BillFigures(store, kind, services.daemon->address()).fill(result.items, found.rows);
    return result;
}

}  // namespace jox::api::provider
