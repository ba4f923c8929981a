/*
 * Builds the pool's dashboard record as one JSON object from many database reads and the
 * configuration, and answers a web request with it. Five heavy rankings and sums start on stores
 * of their own while the calling thread reads identity, miner and order figures; their futures are
 * collected as the record is filled. Order counts and bill totals are read once and handed to the
 * parts that share them, so those parts agree. A failed database read becomes a zero, an empty
 * value or a missing key, while a failed configuration read ends the build with its error.
 */
#include "api/pool/pool_dashboard.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "api/pool/pool_settings.hpp"
#include "api/pool/pool_store.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::pool {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kPoolAssetId = "206401";
// Shared by the rankings of locked space, payouts and order incomes. Entries whose figure is zero
// are dropped afterwards, so a list can be shorter than this.
constexpr int64_t kRankingSize = 3;
constexpr auto kExpiryWindow = std::chrono::days(165);
constexpr auto kWeek = std::chrono::days(7);
// These two must stay in step with the numbers in kOrderStateKeys, where 1 is the delivering state
// and 4 the ended one.
constexpr int64_t kOrderDelivering = 1;
constexpr int64_t kOrderEnded = 4;

// Order states and their keys in `order_info`.
constexpr std::pair<int64_t, std::string_view> kOrderStateKeys[] = {
    {0, "OrderStateWaiting"}, {1, "OrderStateDeliver"}, {2, "OrderStatePreEnd"},    {3, "OrderStatePreCont"},
    {4, "OrderStateEnd"},     {5, "OrderStateCancel"},  {6, "OrderStatePreCancel"},
};

// The nested objects pass through here before they are returned, while the outer record of
// pool_dashboard is returned as it was built.
Json sorted(Json object) { return web::sort_keys(std::move(object)); }

// An exact sum cut to its whole part (toward zero); 0 when it lies beyond a 64-bit integer.
int64_t whole_number(const Decimal& sum) {
    // Rounding down drops the fraction before the text is parsed: 1536.75 gives 1536 and -12.9
    // gives -12.
    auto whole = frame::parse_decimal_int(sum.round(0, Rounding::down).value().to_string());
    return whole ? *whole : 0;
}

// "YYYY-MM-DDTHH:MM:SSZ": the form of the bills' expiry texts, which compare as texts.
std::string utc_text(Clock::time_point at) {
    // Flooring to whole seconds keeps a fraction out of the text. Both ends of the expiry window
    // must have the same form as the stored texts, or comparing them as texts would not follow
    // time.
    return db::Timestamp(std::chrono::floor<std::chrono::seconds>(at)).to_rfc3339();
}

// Failed reads of counts are logged as "Query <name> number failed<error>".
void log_count_failure(std::string_view name, const Error& error) {
    log::error(fmt::format("Query {} number failed{}", name, error.message));
}

// The value of a read, or the empty value when it failed (logged with `failure` followed by the error).
template <class T>
T value_or_none(Result<T> value, std::string_view failure) {
    if (value) return std::move(*value);
    log::error(std::string(failure) + value.message());
    return T{};
}

// ---- Identity --------------------------------------------------------------------------------------

struct Identity {
    // Each of the three stays default-constructed when its row is missing or its read fails, so
    // the record is still built.
    models::MPDetail detail;
    models::MPAsset asset;
    models::ChainInfo chain;
};

// Unlike value_or_none, this treats a missing row as normal and does not log it. Other errors are
// logged, and both cases give a default row.
template <class Row>
Row row_or_empty(Result<Row> row, std::string_view failure) {
    if (row) return std::move(*row);
    if (!row.error().is(ErrorKind::not_found)) log::error(std::string(failure) + row.message());
    return Row{};
}

Identity read_identity(PoolStore& store) {
    return Identity{
        row_or_empty(store.first_detail(), "Failed to query miner pool information based on id"),
        row_or_empty(store.asset_by_id(std::string(kPoolAssetId)),
                     "Failed to query miner asset information based on id"),
        row_or_empty(store.first_chain_info(), "Failed to query chain information based on id"),
    };
}

// ---- Bills -----------------------------------------------------------------------------------------

struct BillTotals {
    int64_t count = 0;      // active bills and withdrawn bills that sold any space
    int64_t matched = 0;    // over all bills
    int64_t unmatched = 0;  // over active bills
    // Kept exact up to profit_info, which turns it into a double.
    Decimal dividends;
};

// An exact sum, or 0 when the read failed (logged with `failure` followed by the error).
Decimal sum_or_zero(Result<Decimal> sum, std::string_view failure) { return value_or_none(std::move(sum), failure); }

// One figure at a time: a text that is no number leaves only its own sum at 0.
BillTotals read_bill_totals_apart(PoolStore& store) {
    BillTotals totals;
    auto count = store.bill_count();
    if (!count) log::error("Failed to count the bills" + count.message());
    totals.count = count ? *count : 0;
    totals.matched = whole_number(sum_or_zero(store.matched_space_sum(), "Failed to sum the matched space"));
    totals.unmatched = whole_number(sum_or_zero(store.unmatched_space_sum(), "Failed to sum the unmatched space"));
    totals.dividends = sum_or_zero(store.bill_dividend_sum(), "Failed to sum the bill dividends");
    return totals;
}

// Amounts are summed exactly and only the sums cut to whole numbers; all in one pass over the bills.
BillTotals read_bill_totals(PoolStore& store) {
    auto sums = store.bill_sums();
    // The error of the combined read is not logged here. The separate reads that follow log their
    // own failures, so one bad figure costs just that figure instead of all four.
    if (!sums) return read_bill_totals_apart(store);
    // Cutting after summing matters: two bills of 10.6 give 21.2 and so 21, where cutting each one
    // first would give 20.
    return BillTotals{sums->count, whole_number(sums->matched), whole_number(sums->unmatched), sums->dividends};
}

// ---- Incomes ---------------------------------------------------------------------------------------

struct IncomeTotals {
    Decimal order_income;    // i_type "OrderIncome"
    Decimal order_dividend;  // i_type "OrderDividend"
};

IncomeTotals read_income_totals(PoolStore& store) {
    // The pair comes back in the order of the two type names passed in, so swapping them would
    // swap the totals. A failed read leaves both at their default value.
    auto [income, dividend] = value_or_none(store.income_sums_of_types("OrderIncome", "OrderDividend"),
                                            "Failed to read the income totals");
    return IncomeTotals{std::move(income), std::move(dividend)};
}

// ---- Selling orders --------------------------------------------------------------------------------

int64_t total_of(const CountsByKey& counts) {
    // Adds up every key in the map, including states that kOrderStateKeys does not list, so a
    // total can be larger than the sum of the listed states.
    int64_t total = 0;
    for (const auto& [key, n] : counts) total += n;
    return total;
}

// A state without an entry in the map counts as 0.
int64_t count_of(const CountsByKey& counts, const std::string& key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// An absent map means that the read failed, while an empty map means that there was nothing to
// count. order_info relies on the difference to choose between leaving keys out and writing zeros.
struct OrderFigures {
    std::optional<CountsByKey> by_state;
    std::optional<CountsByKey> week_by_state;
};

OrderFigures read_order_figures(PoolStore& store, Clock::time_point now) {
    OrderFigures figures;
    if (auto counts = store.selling_orders_per_state()) figures.by_state = std::move(*counts);
    else log_count_failure("order state", counts.error());
    // Both ends derive from the same `now`, so the window is exactly seven days long however long
    // the queries before it took.
    const db::Timestamp week_start(std::chrono::floor<std::chrono::microseconds>(now - kWeek));
    const db::Timestamp week_end(std::chrono::floor<std::chrono::microseconds>(now));
    if (auto counts = store.selling_orders_per_state_between(week_start, week_end)) {
        figures.week_by_state = std::move(*counts);
    } else {
        log_count_failure("WeekOrderNum", counts.error());
    }
    return figures;
}

Json order_info(const OrderFigures& orders) {
    Json info = Json::object();
    // With counts of 5 for state 0 and 2 for state 4, OrderStateWaiting is 5, OrderStateEnd is 2
    // and the other five keys are 0. After a failed read none of the seven keys is written.
    if (orders.by_state) {
        for (const auto& [state, key] : kOrderStateKeys)
            info[std::string(key)] = count_of(*orders.by_state, std::to_string(state));
    }
    if (orders.week_by_state) {
        info["WeekOrderNum"] = total_of(*orders.week_by_state);
        // Counts the orders of the same week's map that are in state 4, so it is never more than
        // WeekOrderNum as long as counts are not negative.
        info["WeekOrderOverNum"] = count_of(*orders.week_by_state, std::to_string(kOrderEnded));
    }
    return sorted(std::move(info));
}

// ---- Challenges and arbitrations -------------------------------------------------------------------

// The newest answer by created_at, the lowest id among equal times.
Json last_challenge_answer(PoolStore& store) {
    auto rows = store.newest_challenge_answer();
    // A failed read and an empty table give the same placeholder, an empty time and order 0, but
    // only the failure is logged.
    if (!rows || rows->empty()) {
        if (!rows) log::error("Failed to read the last challenge answer" + rows.message());
        return sorted({{"last_time", ""}, {"order_id", 0}});
    }
    const auto& newest = rows->front();
    const db::Timestamp seconds(std::chrono::floor<std::chrono::seconds>(newest.created_at.value()));
    return sorted({{"last_time", seconds.to_rfc3339()}, {"order_id", newest.order_id}});
}

// A failed read counts as 0 and leaves no log line.
int64_t distinct_arbitrations(PoolStore& store, const std::string& state) {
    auto n = store.distinct_arbitrations(state);
    return n ? *n : 0;
}

Json challenge_info(PoolStore& store, const OrderFigures& orders) {
    Json info = Json::object();
    auto answers = store.challenge_answers_per_state();
    if (answers) {
        info["ChallengeRespSuccessNum"] = count_of(*answers, "success");
        info["ChallengeRespFailedNum"] = count_of(*answers, "failed");
        // The total covers all states found: 4 successes, 1 failure and 2 answers in some other
        // state give 7, not 5.
        info["ChallengeRespNum"] = total_of(*answers);
    } else {
        log_count_failure("ChallengeResp", answers.error());
    }
    info["lastChange"] = last_challenge_answer(store);
    auto order_count = [&](int64_t state) {
        return orders.by_state ? count_of(*orders.by_state, std::to_string(state)) : 0;
    };
    // This object has the same keys whether or not the reads succeeded, with 0 standing in for a
    // failed count. The entries written as a plain 0 are constants that no read feeds. The prepare
    // and consistent figures are the selling orders in states 0 and 1, not challenge rows.
    info["challengeState"] = sorted({
        {"ChallengeTimeoutNum", 0},
        {"ChallengePrepareNum", order_count(0)},
        {"ChallengeConsistentNum", order_count(1)},
        {"ChallengeCancelNum", 0},
        {"ChallengeRequestNum", 0},
        {"ChallengeAnswerNum", answers ? count_of(*answers, "success") : 0},
        {"ArbitrationSuccess", distinct_arbitrations(store, "success")},
        {"ArbitrationFailed", distinct_arbitrations(store, "failed")},
        {"ChallengeArbitrationMinerPayNum", 0},
        {"ChallengeArbitrationUserPayNum", 0},
    });
    return sorted(std::move(info));
}

// ---- Miners ----------------------------------------------------------------------------------------

struct MinerCounts {
    // Stays 0 when the tally failed, which also makes miner_info leave both rankings empty.
    int64_t live = 0;
    std::optional<std::pair<int64_t, int64_t>> active_inactive;  // absent when the count failed
    std::optional<int64_t> total_space;                          // absent when the sum failed
};

// The live miners (is_delete 0): their number, how many are active and inactive, and their space summed
// exactly, then cut to a whole number.
MinerCounts read_miner_counts(PoolStore& store) {
    MinerCounts counts;
    // One query yields all three counts, so its failure is logged twice, once for the active and
    // once for the inactive figure.
    if (auto tally = store.live_miner_tally()) {
        counts.live = tally->live;
        counts.active_inactive = std::make_pair(tally->active, tally->inactive);
    } else {
        log::error("Query MinerEntity active number failed" + tally.message());
        log::error("Query MinerEntity inactive number failed" + tally.message());
    }
    auto space = store.live_miner_space();
    if (space) counts.total_space = whole_number(*space);
    else log::error("Query MinerEntity space failed" + space.message());
    return counts;
}

std::string miner_address(const models::MinerEntity& miner) {
    // A stored address wins; otherwise one is put together from the miner's IP address and port.
    if (!miner.address.empty()) return miner.address;
    return fmt::format("http://{}:{}", miner.ipaddress, miner.port);
}

// The rows of the ranked miners, by id; a miner whose row is gone gets an empty row.
std::map<int64_t, models::MinerEntity> ranked_miners(PoolStore& store, const std::set<int64_t>& ids) {
    std::map<int64_t, models::MinerEntity> out;
    // No ids means no query at all.
    if (ids.empty()) return out;
    auto rows = store.miners_by_ids(ids);
    if (!rows) log::error("Failed to read the ranked miners" + rows.message());
    if (rows) {
        for (auto& miner : *rows) out.emplace(miner.id, std::move(miner));
    }
    return out;
}

// `miner` may be null when the ranked id has no row. The entry then keeps the id and the figure
// and takes the rest from a default row. The address is set to an empty text in that case, because
// miner_address would build a URL out of the default IP address and port.
Json miner_entry(int64_t id, const models::MinerEntity* miner, std::string_view figure_key, Json figure) {
    const models::MinerEntity none;
    const models::MinerEntity& row = miner ? *miner : none;
    return sorted({{"id", id},
                   {std::string(figure_key), std::move(figure)},
                   {"quv_account", row.quv_account},
                   {"address", miner ? miner_address(row) : ""},
                   {"bucket", row.bucket},
                   {"peer_id", row.peer_id},
                   {"miner_type", row.miner_type}});
}

// Pairs of a miner id and its figure, in the order the store returned them, which is also the
// order of the JSON lists.
struct Rankings {
    std::vector<std::pair<int64_t, int64_t>> score;  // locked space, whole
    std::vector<std::pair<int64_t, double>> profit;  // accumulated payout
};

std::vector<std::pair<int64_t, int64_t>> read_space_ranking(PoolStore& store) {
    std::vector<std::pair<int64_t, int64_t>> score;
    auto locked = store.top_locked_space(kRankingSize);
    if (!locked) log::error("Failed to read the miners' locked space" + locked.message());
    // The conditional yields a temporary that lives until the loop ends. After a failed read it is
    // empty, so the loop does nothing.
    for (const auto& [id, space] : locked ? *locked : RankedSums{}) {
        // The test comes after the cut, so a miner with 0.8 locked is dropped, and so is one whose
        // sum does not fit a 64-bit integer.
        if (const int64_t whole = whole_number(space); whole != 0) score.emplace_back(id, whole);
    }
    return score;
}

std::vector<std::pair<int64_t, double>> read_payout_ranking(PoolStore& store) {
    std::vector<std::pair<int64_t, double>> profit;
    auto paid = store.top_payouts(kRankingSize);
    if (!paid) log::error("Failed to read the miners' payouts" + paid.message());
    for (const auto& [id, quantity] : paid ? *paid : RankedSums{}) {
        if (const double amount = quantity.to_double(); amount != 0) profit.emplace_back(id, amount);
    }
    return profit;
}

// The bill whose expiry is nearest within the window, with the miner of its first share.
Json approaching_expiration(PoolStore& store, Clock::time_point now) {
    Json list = Json::array();
    auto bills = store.bill_nearest_to_expiry(utc_text(now), utc_text(now + kExpiryWindow));
    if (!bills) log::error("Failed to read the bill nearest to expiry" + bills.message());
    // The list has at most one entry, and stays an empty array when no bill expires within the
    // window or the read failed.
    if (!bills || bills->empty()) return list;
    const auto& bill = bills->front();
    Json entry = {{"bill_id", bill.bill_id}, {"expire_on", bill.expire_on}};
    auto share = store.first_share_of_bill(bill.bill_id);
    // Without a share the entry holds just the bill's id and expiry. With a share but no miner
    // row, the account and address are empty texts.
    if (share) {
        entry["id"] = share->miner_id;
        entry["order_id"] = share->order_id;
        auto miner = store.miner_by_id(share->miner_id);
        entry["quv_account"] = miner ? miner->quv_account : "";
        entry["address"] = miner ? miner_address(*miner) : "";
    }
    list.push_back(sorted(std::move(entry)));
    return list;
}

Json miner_info(PoolStore& store, const MinerCounts& miners, const Rankings& rankings, int64_t matched,
                Clock::time_point now) {
    Json info = Json::object();
    if (miners.total_space) {
        info["total_space"] = *miners.total_space;
        info["matched"] = matched;
        // Here the unmatched space is what the live miners have left: a total of 1000 with 300
        // matched gives 700. The outer record's field of the same name is summed over active bills
        // instead, so the two can differ.
        info["unmatched"] = *miners.total_space - matched;
    }
    if (miners.active_inactive) {
        info["active"] = miners.active_inactive->first;
        info["inactive"] = miners.active_inactive->second;
    }
    Json score = Json::array();
    Json profit = Json::array();
    if (miners.live > 0) {
        // The set merges both rankings so that one query fetches each miner once: ids 4, 7, 9 and
        // 7, 12 become 4, 7, 9, 12.
        std::set<int64_t> ids;
        for (const auto& entry : rankings.score) ids.insert(entry.first);
        for (const auto& entry : rankings.profit) ids.insert(entry.first);
        const auto rows = ranked_miners(store, ids);
        // The pointers handed out lead into `rows`, which stays unchanged until both lists are
        // built.
        auto row_of = [&](int64_t id) {
            auto it = rows.find(id);
            return it == rows.end() ? nullptr : &it->second;
        };
        for (const auto& [id, space] : rankings.score) score.push_back(miner_entry(id, row_of(id), "space", space));
        for (const auto& [id, paid] : rankings.profit) profit.push_back(miner_entry(id, row_of(id), "profit", paid));
    }
    info["score"] = std::move(score);
    info["profit"] = std::move(profit);
    info["approaching_expiration"] = approaching_expiration(store, now);
    return sorted(std::move(info));
}

// ---- Profit ----------------------------------------------------------------------------------------

// The three delivering orders (state 1) with the largest incomes, each income summed exactly over the
// incomes of the order's id read as an integer; orders without incomes take no part.
Json order_rank(PoolStore& store) {
    const auto ranked = value_or_none(store.top_order_incomes(kOrderDelivering, kRankingSize),
                                      "Failed to rank the delivering orders");
    Json list = Json::array();
    for (const auto& [order_id, income] : ranked) {
        if (!income.is_zero()) list.push_back(sorted({{"order_id", order_id}, {"profit", income.to_double()}}));
    }
    // An empty ranking is sent as null, not as an empty array.
    return list.empty() ? Json(nullptr) : list;
}

Json profit_info(const BillTotals& bills, const IncomeTotals& incomes, Json ranked_orders) {
    const double income = incomes.order_income.to_double();
    const double delivery = incomes.order_dividend.to_double();
    const double bill = bills.dividends.to_double();
    // The total is added up from the converted doubles, not from the exact sums: 2.5, 1.25 and
    // 0.25 give 4.
    return sorted({{"incomeDividendTotal", income},
                   {"deliveryDividendTotal", delivery},
                   {"billDividendTotal", bill},
                   {"dividendTotal", delivery + income + bill},
                   {"order_rank", std::move(ranked_orders)}});
}

// ---- Reads side by side ----------------------------------------------------------------------------

// `read` on a thread of its own with a store of its own (so on a session of its own), or on the thread
// that waits for it when no thread can be started.
template <class Read>
auto read_beside(db::Executor& db, Read read) {
    // `read` is copied into the task but `db` is held by reference, so the executor must outlive
    // the returned future.
    auto on_own_store = [&db, read] {
        PoolStore store(db);
        return read(store);
    };
    try {
        // The future of a task started this way waits in its destructor until the task has ended.
        // The reference to `db` therefore stays valid even if the caller returns without calling
        // get().
        return std::async(std::launch::async, on_own_store);
    } catch (const std::system_error&) {
        // A deferred read runs inside get(), and never runs if get() is not called.
        return std::async(std::launch::deferred, on_own_store);
    }
}

}  // namespace

// `now` is passed in so that the week of orders and the expiry window are measured from the same
// moment. The one error returned is that of reading the configuration.
Result<Json> pool_dashboard(db::Executor& db, Clock::time_point now, const ConfigSource& read_config) {
    // The heaviest reads, each an exact sum over every bill, income, payout or locked share, run beside the
    // others.
    auto ranked_orders = read_beside(db, [](PoolStore& store) { return order_rank(store); });
    auto income_totals = read_beside(db, [](PoolStore& store) { return read_income_totals(store); });
    auto payout_ranking = read_beside(db, [](PoolStore& store) { return read_payout_ranking(store); });
    auto space_ranking = read_beside(db, [](PoolStore& store) { return read_space_ranking(store); });
    auto bill_totals = read_beside(db, [](PoolStore& store) { return read_bill_totals(store); });

    // The calling thread has its own store too, because the started reads are using theirs at the
    // same time.
    PoolStore store(db);
    const Identity identity = read_identity(store);
    const MinerCounts miners = read_miner_counts(store);
    const OrderFigures orders = read_order_figures(store, now);

    auto config = read_config();
    // Leaving here destroys the five futures, so the return waits for the reads that already run
    // on other threads.
    if (!config) return config.error();
    Json challenges = challenge_info(store, orders);
    // Fetched once into a local, since a future gives its value a single time and several fields
    // below need these totals.
    const BillTotals bills = bill_totals.get();

    const db::Timestamp zero_time;
    Json record = Json::object();
    record["id"] = 0;
    record["version"] = identity.detail.version;
    record["eigenvalues"] = identity.detail.eigenvalues;
    record["miner_pool_id"] = identity.detail.miner_pool_id;
    record["chain_status"] = identity.detail.chain_status;
    record["rpc"] = config->minerpool().rpc();
    record["p2p"] = config->minerpool().p2p();
    record["account"] = identity.asset.account;
    record["miner_num"] = miners.live;
    record["head_block_num"] = identity.chain.head_block_num;
    record["chain_id"] = identity.chain.chain_id;
    record["createdAt"] = zero_time.to_rfc3339();
    record["updatedAt"] = zero_time.to_rfc3339();
    record["bill_count"] = bills.count;
    // 0 here can also mean that the count failed, in which case order_info lacks its state keys.
    record["order_count"] = orders.by_state ? total_of(*orders.by_state) : 0;
    // Space as the bills see it: 300 matched over all bills and 50 unmatched over active ones give
    // 350. The miners' own total is reported separately in miner_info.
    record["space"] = bills.matched + bills.unmatched;
    record["matched"] = bills.matched;
    record["unmatched"] = bills.unmatched;
    record["order_info"] = order_info(orders);
    record["challengeInfo"] = std::move(challenges);
    // The braces fix the order, space first and payouts second, to match the `score` and `profit`
    // members. Each get() waits for its read to finish.
    record["miner_info"] = miner_info(store, miners, Rankings{space_ranking.get(), payout_ranking.get()}, bills.matched,
                                      now);
    record["profit"] = profit_info(bills, income_totals.get(), ranked_orders.get());
    return record;
}

// The record is built anew for each request, with the time and the configuration source taken from
// the services.
web::Answer PoolSettings::miner_pool_info(web::Context&) {
    auto record = pool_dashboard(services_.db(), services_.now(), services_.read_config);
    if (!record) return web::fail_logged("Failed to get publish address", record.error());
    return web::ok(std::move(*record));
}

}  // namespace jox::api::pool
