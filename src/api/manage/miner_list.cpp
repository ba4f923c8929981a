/*
 * Builds the miner list by reading a page of miners first, then their locked shares, the orders of
 * those shares and the payout sums, each in one statement for the whole page. The results are
 * indexed in maps, and the JSON of each miner is put together from the maps without further reads.
 * With the final count a page takes at most six statements. A failed read is logged and leaves its
 * part empty or zero, so the page is still answered.
 */
#include "api/manage/miner_list.hpp"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "db/json.hpp"
#include "db/query_parts.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "web/answer.hpp"
#include "web/paging.hpp"

namespace jox::api::manage {
namespace {

using models::FindSellingOrder;
using models::MinerEntity;
using models::MinerSpaceDistribute;

// A text read as a whole decimal integer; nothing when it is not one.
std::optional<int64_t> whole_number(const std::string& text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::minus_only);
    if (!value) return std::nullopt;
    return *value;
}

// A share's space as a number (0 when it is not one).
Decimal space_of(const MinerSpaceDistribute& share) {
    auto d = Decimal::parse(share.space);
    return d ? *d : Decimal();
}

// A decimal as a JSON number: an integer when it has no fraction.
Json number_json(const Decimal& d) {
    // 12.00 goes out as the integer 12 and 12.5 as a double; a whole value that does not fit int64
    // also falls through to the double.
    if (auto whole = d.round(0); whole && d == *whole) {
        if (auto n = whole_number(whole->to_string())) return *n;
    }
    return d.to_double();
}

// What the page's statements read, keyed for the per-miner answer.
struct PageFigures {
    // The pointers here and in order_by_id point into the vectors of shares and orders that
    // miner_list_page owns, so those must outlive the figures and must not grow or be reassigned
    // once indexed.
    std::map<int64_t, std::vector<const MinerSpaceDistribute*>> shares_by_miner;
    std::map<std::string, const FindSellingOrder*> order_by_id;
    std::map<int64_t, Decimal> profit_by_miner;
    std::map<int64_t, Decimal> dividend_by_order;
};

Json share_json(const MinerSpaceDistribute& share, const PageFigures& figures) {
    int64_t state = 0;
    db::Timestamp created;
    double dividend = 0;
    if (auto it = figures.order_by_id.find(share.order_id); it != figures.order_by_id.end()) {
        state = it->second->state;
        created = it->second->order_created_at;
        // Shares hold the order id as text but payouts are keyed by integer, so an id that is not
        // a whole number keeps a dividend of 0.
        if (auto order = whole_number(share.order_id)) {
            if (auto d = figures.dividend_by_order.find(*order); d != figures.dividend_by_order.end())
                dividend = d->second.to_double();
        }
    } else {
        // The share is still listed, with state 0 and a default timestamp, when its order was not
        // read.
        log::error("Failed to query miner bill information based on id" + std::string(db::kRecordNotFound),
                   {{"order_id", share.order_id}});
    }
    Json item = Json::object();
    item["miner_id"] = share.miner_id;
    item["order_id"] = share.order_id;
    item["bill_id"] = share.bill_id;
    item["space"] = share.space;
    item["lock"] = share.lock;
    item["order_created_at"] = created.to_rfc3339();
    item["delivery_dividend"] = dividend;
    item["state"] = state;
    return item;
}

Json miner_json(const MinerEntity& miner, const PageFigures& figures) {
    Json out = db::to_json(miner);
    out.erase("is_delete");
    Decimal locked;
    Json bills = Json::array();
    if (auto it = figures.shares_by_miner.find(miner.id); it != figures.shares_by_miner.end()) {
        for (const MinerSpaceDistribute* share : it->second) {
            locked += space_of(*share);
            bills.push_back(share_json(*share, figures));
        }
    }
    // Rent keeps the fraction while matched drops it: shares of 10.5 and 0.2 in a space of "100"
    // give rent 10.7, matched 10 and unmatched 90.
    const auto whole = locked.round(0, Rounding::down);
    const int64_t matched = whole ? whole_number(whole->to_string()).value_or(0) : 0;
    out["rent"] = number_json(locked);
    if (auto p = figures.profit_by_miner.find(miner.id); p != figures.profit_by_miner.end()) {
        // A miner with payouts gets its exact sum as text; one without gets the number 0.
        out["accumulative_profit"] = p->second.to_string();
    } else {
        out["accumulative_profit"] = 0;
    }
    // The total is the number of locked shares, so it has to be taken before bills is moved out
    // below.
    out["order"] = Json{{"total", static_cast<int64_t>(bills.size())}, {"failed", 0}};
    out["pst"] = Json{{"matched", matched}, {"unmatched", whole_number(miner.space).value_or(0) - matched}};
    out["miner_bill"] = std::move(bills);
    return web::sort_keys(std::move(out));
}

// Reads the shares, orders and payouts of the page's miners; a failed read leaves its figures empty.
PageFigures read_figures(MinerStore& store, const std::vector<MinerEntity>& miners,
                         std::vector<MinerSpaceDistribute>& shares, std::vector<FindSellingOrder>& orders) {
    PageFigures figures;
    std::vector<int64_t> miner_ids;
    for (const auto& m : miners) miner_ids.push_back(m.id);

    // The vector must have its final content before the loop below stores addresses of its
    // elements.
    if (auto read = store.locked_shares(miner_ids)) shares = std::move(*read);
    else log::error("Query miner shares failed" + read.message());
    // Sets, because several shares can name the same order and each id should be asked for once.
    std::set<std::string> order_texts;
    std::set<int64_t> order_numbers;
    for (const auto& s : shares) {
        figures.shares_by_miner[s.miner_id].push_back(&s);
        order_texts.insert(s.order_id);
        if (auto n = whole_number(s.order_id)) order_numbers.insert(*n);
    }
    if (auto read = store.selling_orders({order_texts.begin(), order_texts.end()})) orders = std::move(*read);
    else log::error("Failed to query miner bill information based on id" + read.message());
    for (const auto& o : orders) figures.order_by_id.emplace(o.order_id, &o);  // the first row of an order

    if (auto sums = store.payout_sums_by_miner(miner_ids)) figures.profit_by_miner = std::move(*sums);
    else log::error("Query miner payout failed" + sums.message());
    if (auto sums = store.payout_sums_by_order({order_numbers.begin(), order_numbers.end()}))
        figures.dividend_by_order = std::move(*sums);
    else log::error("Query order payout failed" + sums.message());
    return figures;
}

}  // namespace

Json miner_list_page(MinerStore& store, const std::string& page_number, const std::string& page_size) {
    std::vector<MinerEntity> miners;
    if (auto page = store.miner_page(page_number, page_size)) miners = std::move(*page);
    else log::error("Query miner failed" + page.message());
    // Declared here rather than in read_figures, since the figures point into both vectors until
    // the last miner is written.
    std::vector<MinerSpaceDistribute> shares;
    std::vector<FindSellingOrder> orders;
    const PageFigures figures = read_figures(store, miners, shares, orders);

    Json data = Json::array();
    for (const auto& m : miners) data.push_back(miner_json(m, figures));
    // Counted apart from the rows, so a failed count shows 0 beside rows that were read.
    int64_t total = 0;
    if (auto n = store.count_miners()) total = *n;
    else log::error("Query miner number failed" + n.message());
    return web::paged_answer(total, {page_number, page_size}, std::move(data), web::PageKeys::total_first);
}

}  // namespace jox::api::manage
