/*
 * Answers the miner requests from the pool account's chain and indexer reads and from the local
 * database. Reads through read_or_empty never surface a failure: the handler goes on with an empty
 * value or a default figure. Two handlers start work: get_claim hands an order id to the sync
 * queue and returns at once, while get_incentive pushes a transaction, waits for the chain's
 * records and books them. That order matters, because the records exist only after the push.
 */
#include "api/miner/miner_views.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "api/market/amounts.hpp"
#include "api/market/chain_reads.hpp"
#include "api/market/filter_dates.hpp"
#include "api/market/paged.hpp"
#include "api/market/prices.hpp"
#include "api/market/pushes.hpp"
#include "api/miner/asset_records.hpp"
#include "api/miner/miner_view_store.hpp"
#include "api/miner/order_account_json.hpp"
#include "db/json.hpp"
#include "db/paginate.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "profit/incentive_booking.hpp"
#include "profit/store.hpp"
#include "web/paging.hpp"

namespace jox::api::miner {
namespace {

constexpr std::string_view kCollectionInProgress = "Order collection is in progress";
constexpr std::string_view kNoEarnings = "There are currently no earnings available for withdrawal.";
constexpr int kIncentiveTries = 3;
constexpr std::chrono::milliseconds kIncentivePause{100};
constexpr std::chrono::milliseconds kIncentiveSettle{2000};  // the chain's records follow the push

// The amount text read as an exact decimal, then as a number; 0 when it is not one.
double decimal_or_zero(const std::string& text) {
    auto d = Decimal::parse(text);
    return d ? d->to_double() : 0;
}

// A double in fixed point with 4 decimals; infinities and not-a-number as "+Inf", "-Inf" and "NaN".
std::string fixed4(double value) {
    // These cases do occur: get_inner_marker divides without testing its divisor.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    return fmt::format("{:.4f}", value);
}

// The first piece of an amount text split at runs of white space, when it has exactly two pieces.
std::optional<std::string> amount_of_two_pieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        // The cast is needed because isspace is undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified content, so it is cleared before the next
            // piece is collected.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    // Runs of blanks make no empty pieces, so "  3.0000   QUV " still counts as two and gives
    // "3.0000"; "3.0000" alone gives nothing.
    if (pieces.size() != 2) return std::nullopt;
    return pieces.front();
}

}  // namespace

web::Answer MinerViews::get_balance(web::Context&) {
    auto balances = market::read_or_empty([&] { return services_.account()->get_balance(); }, services_.pause);
    Json by_symbol = Json::object();
    // Keyed by symbol, so a later balance with the same symbol would replace an earlier one;
    // get_quv_asset keeps each row.
    for (const auto& b : balances) by_symbol[b.symbol] = b.amount;
    return web::ok(Json{{"data", web::sort_keys(std::move(by_symbol))}});
}

web::Answer MinerViews::get_quv_asset(web::Context&) {
    auto balances = market::read_or_empty([&] { return services_.account()->get_balance(); }, services_.pause);
    // Starts as null and becomes an array at the first push_back, so an answer without balances is
    // null, not [].
    Json list = nullptr;
    for (const auto& b : balances) list.push_back(Json{{"symbol", b.symbol}, {"amount", b.amount}});
    return web::ok(Json{{"data", std::move(list)}});
}

web::Answer MinerViews::get_quv_asset_record(web::Context& ctx) {
    const auto texts = web::page_texts(ctx);
    // Clamped before they are multiplied, so that no page asked for can overflow the skip; a page before
    // the first reads the first page (the indexer takes no negative skip).
    const int64_t size = std::clamp<int64_t>(frame::int_or_zero(texts.page_size, frame::SignRule::minus_only), 0,
                                             db::kMaxPageSize);
    const int64_t page = std::clamp<int64_t>(frame::int_or_zero(texts.page_number, frame::SignRule::minus_only), 1,
                                             INT64_MAX / db::kMaxPageSize);
    // Page 3 with size 20 skips 40 actions.
    const int64_t skip = size * (page - 1);
    auto account = services_.account();
    auto actions = market::read_or_empty([&] { return account->get_asset_account(size, skip); }, services_.pause);
    // The name comes from the same account handle that made the read, so outgoing transfers are
    // told apart against the account that was queried.
    auto records = flatten_token_actions(actions, account->account_name);
    // Tried once only; on failure the count is 0 and the rows are still answered. It can differ
    // from record_count, which counts the flattened records of this page.
    auto count = account->get_asset_account_count();
    Json data = nullptr;
    for (const auto& r : records) data.push_back(to_json(r));
    return web::ok(web::sorted_map({{"count", count ? *count : 0},
                                    {"data", std::move(data)},
                                    {"record_count", static_cast<int64_t>(records.size())}}));
}

web::Answer MinerViews::get_claim(const GetClaimItem& item) {
    const int64_t order_id = frame::int_or_zero(item.order_id, frame::SignRule::minus_only);
    auto order = MinerViewStore(services_.db()).selling_order(item.order_id);
    if (!order) {
        log::error(fmt::format("Failed to read orders from table: {}, error: {}, addOrders exited",
                               models::FindSellingOrder::table_name(), order.message()));
        // An unknown order is told apart from a failed read, so the client does not take a
        // database error for a missing order.
        if (order.error().is(ErrorKind::not_found)) return web::fail("Order not found: " + item.order_id);
        return web::fail("Failed to read the order");
    }
    // An order already being collected is not queued again. Running, queued or queue full, the
    // client gets the same in-progress answer.
    if (services_.orders_in_flight->running(order_id)) {
        log::info("Order collection already running, request dropped", {{"order_id", item.order_id}});
    } else if (!services_.work_queues().orders_to_sync_assets_record.try_push(order_id)) {
        log::warn("Order-sync queue full, the per-minute job collects the order", {{"order_id", item.order_id}});
    }
    return web::ok(Json{{"data", kCollectionInProgress}});
}

web::Answer MinerViews::get_incentive(const GetIncentiveItem& item) {
    // The push carries the text while the booking below uses the number; "007" would push one id
    // and book 7, so such spellings stop here.
    if (auto id = market::canonical_id(item.bill_id, "bill_id"); !id) return web::fail(id.message());
    auto account = services_.account();
    // The node's refusal ends the tries at once, as does a push that went out.
    auto pushed = market::push_with_tries(
        kIncentiveTries, kIncentivePause, services_.pause, [&] { return account->get_incentive(item.bill_id); },
        [](const auto&, int) {});
    if (!pushed) {
        // Having nothing to withdraw is an expected outcome, so it is answered as a success with a
        // message.
        if (chain::node_fault(pushed.error()) == chain::NodeFault::no_such_record)
            return web::ok(std::string(kNoEarnings));
        return market::push_failed("", pushed.error());
    }
    // A push may return without an error and still carry no transaction id; that must not be
    // answered as done, nor booked.
    if (pushed->empty()) return web::fail(market::no_transaction_message(*account));

    const int64_t bill_id = frame::int_or_zero(item.bill_id, frame::SignRule::minus_only);
    // The records are read once, without retries, so the wait comes first. An empty pause function
    // skips it.
    if (services_.pause) services_.pause(kIncentiveSettle);
    auto records = account->get_token_record_amount_detail(bill_id);
    // The push has already gone out, so a failed read only skips the booking; the answer still
    // carries the transaction id.
    if (records) {
        auto store = profit::new_incomes_store(services_.db());
        profit::book_incentive_records(*store, bill_id, *records);
    }
    return web::ok(Json{{"data", *pushed}});
}

web::Answer MinerViews::get_bill_incentive_detail(const GetBillIncentiveDetailItem& item, web::Context& ctx) {
    const auto texts = web::page_texts(ctx);
    const int64_t bill_id = frame::int_or_zero(item.bill_id, frame::SignRule::minus_only);
    // Answered before any query, so the store is never asked with bill id 0.
    if (item.bill_id.empty() || bill_id == 0) return web::ok(web::paged_answer(0, texts, nullptr));

    db::Timestamp after, before;
    // The end date is read only when a start date is given; otherwise both bounds stay at the zero
    // time. With both, a start of 2024-05-01 becomes one microsecond past that midnight.
    if (!item.start_time.empty()) {
        before = market::filter_date(item.end_time);
        // Nothing lies before the zero time: a range without a readable end holds no row.
        if (before.is_zero()) return web::ok(web::paged_answer(0, texts, nullptr));
        after = market::filter_date(item.start_time);
        // Strictly after the start: block times are kept to the microsecond.
        if (!after.is_zero()) after = db::Timestamp(after.value() + std::chrono::microseconds(1));
    }
    profit::Income filter;
    filter.bill_id = bill_id;
    const auto window = market::page_of(texts);
    auto page =
        profit::new_incomes_store(services_.db())->list_income(filter, after, before, window.offset, window.limit);
    if (!page) return web::fail_logged("Income query failed", page.error());
    // Starts as an array, so a page without rows passes [] here, while the early answers above
    // pass null.
    Json rows = Json::array();
    for (const auto& income : page->rows) rows.push_back(db::to_json(income));
    return web::ok(web::paged_answer(page->total, texts, std::move(rows)));
}

web::Answer MinerViews::get_order_account_fun(const GetOrderAccountItem& item) {
    auto order = MinerViewStore(services_.db()).selling_order(std::to_string(item.order_id));
    chain::OrderAccount record;
    if (order) {
        auto account = services_.account();
        // The chain knows the account by the user id of the stored order, hence the database
        // lookup first.
        record = market::read_or_empty([&] { return account->get_order_account(order->user_id); }, services_.pause);
    } else if (!order.error().is(ErrorKind::not_found)) {
        return web::fail_logged("Failed to read the order", order.error());
    }
    return web::ok(Json{{"data", order_account_json(record)}});
}

web::Answer MinerViews::get_bm_rate(web::Context&) {
    return web::ok(Json{{"bmrate", market::benchmark_rate_or_default(*services_.account(), services_.pause)}});
}

web::Answer MinerViews::get_rate_info(web::Context&) {
    auto account = services_.account();
    auto maker = market::last_maker(*account, services_.pause);
    auto stake = market::stake_rate(maker, services_.read_config);
    // When the configured default stands in for the stake rate, it also replaces the maker's
    // current rate, so both figures rest on the same source.
    std::string current_text = stake.configured ? std::to_string(stake.value) : maker.current_rate;
    // A stake value of 250 is answered as 2.5.
    auto stake_rate = market::divide(static_cast<double>(stake.value), 100, market::kDivisionPlaces);
    // A current rate of "0.0275" at the default price 0.011 gives 2.5. The price is never 0, and a
    // division that still fails is answered as 0.
    auto current_rate = market::divide(decimal_or_zero(current_text),
                                       market::benchmark_price(*account, services_.pause), market::kDivisionPlaces);
    return web::ok(web::sorted_map({{"benchmark_stake_rate", stake_rate ? *stake_rate : 0.0},
                                    {"current_rate", current_rate ? *current_rate : 0.0}}));
}

web::Answer MinerViews::get_bm_price(web::Context&) {
    double price = market::benchmark_price(*services_.account(), services_.pause);
    // Rounds by formatting and reading back: 0.01234 becomes "0.0123" and then 0.0123, so the
    // answer stays a number.
    return web::ok(Json{{"bmprice", decimal_or_zero(fmt::format("{:.4f}", price))}});
}

web::Answer MinerViews::get_inner_marker(web::Context&) {
    auto rows = market::read_or_empty([&] { return services_.account()->get_inner_marker(); }, services_.pause);
    if (rows.empty()) return web::ok(Json{{"rsi/quv", ""}});
    std::string x_text, y_text;
    // Each side keeps the last row whose amount has two pieces; a row that does not split leaves
    // the earlier text in place.
    for (const auto& row : rows) {
        if (auto x = amount_of_two_pieces(row.tokenx.quantity)) x_text = *x;
        if (auto y = amount_of_two_pieces(row.tokeny.quantity)) y_text = *y;
    }
    // Amounts 3.0000 and 2.0000 give "1.5000". A text that does not read counts as 0, so the
    // answer can be "+Inf" for 3 / 0 or "NaN" for 0 / 0.
    return web::ok(Json{{"rsi/quv", fixed4(decimal_or_zero(x_text) / decimal_or_zero(y_text))}});
}

}  // namespace jox::api::miner
