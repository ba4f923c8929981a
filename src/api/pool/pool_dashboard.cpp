#include "api/pool/pool_dashboard.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/pool/pool_settings.hpp"
#include "db/query.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"
#include "storage/storage_tables.hpp"

namespace jox::api::pool {
namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kPoolAssetId = "206401";
constexpr std::size_t kRankingSize = 3;
constexpr auto kExpiryWindow = std::chrono::days(165);
constexpr auto kWeek = std::chrono::days(7);
constexpr int64_t kOrderDelivering = 1;
constexpr int64_t kOrderEnded = 4;

// Order states and their keys in `order_info`.
constexpr std::pair<int64_t, std::string_view> kOrderStateKeys[] = {
    {0, "OrderStateWaiting"}, {1, "OrderStateDeliver"}, {2, "OrderStatePreEnd"},    {3, "OrderStatePreCont"},
    {4, "OrderStateEnd"},     {5, "OrderStateCancel"},  {6, "OrderStatePreCancel"},
};

Json sorted(Json object) { return web::sort_keys(std::move(object)); }

// An exact sum cut to its whole part (toward zero); 0 when it lies beyond a 64-bit integer.
int64_t whole_number(const Decimal& sum) {
    auto whole = frame::parse_decimal_int(sum.round(0, Rounding::down).value().to_string());
    return whole ? *whole : 0;
}

Decimal decimal_or_zero(const db::Value& value) {
    auto number = db::decimal_from_value(value);
    return number ? *number : Decimal();
}

int64_t int_or_zero(const db::Value& value) {
    int64_t n = 0;
    return db::value_as_int(value, n) ? n : 0;
}

// "YYYY-MM-DDTHH:MM:SSZ": the form of the bills' expiry texts, which compare as texts.
std::string utc_text(Clock::time_point at) {
    return db::Timestamp(std::chrono::floor<std::chrono::seconds>(at)).to_rfc3339();
}

// Failed reads of counts are logged as "Query <name> number failed<error>".
void log_count_failure(std::string_view name, const Error& error) {
    log::error(fmt::format("Query {} number failed{}", name, error.message));
}

// The rows of a read, or none when it failed (logged with `failure` followed by the error).
db::Rows rows_or_none(Result<db::Rows> rows, std::string_view failure) {
    if (rows) return std::move(*rows);
    log::error(std::string(failure) + rows.message());
    return {};
}

// ---- Identity --------------------------------------------------------------------------------------

struct Identity {
    models::MPDetail detail;
    models::MPAsset asset;
    models::ChainInfo chain;
};

template <class Row>
Row row_or_empty(Result<Row> row, std::string_view failure) {
    if (row) return std::move(*row);
    if (!row.error().is(ErrorKind::not_found)) log::error(std::string(failure) + row.message());
    return Row{};
}

Identity read_identity(db::Executor& db) {
    return Identity{
        row_or_empty(db::Query<models::MPDetail>(db).first(), "Failed to query miner pool information based on id"),
        row_or_empty(db::Query<models::MPAsset>(db).where_eq("mp_asset_id", std::string(kPoolAssetId)).first(),
                     "Failed to query miner asset information based on id"),
        row_or_empty(db::Query<models::ChainInfo>(db).first(), "Failed to query chain information based on id"),
    };
}

// ---- Bills -----------------------------------------------------------------------------------------

struct BillTotals {
    int64_t count = 0;      // active bills and withdrawn bills that sold any space
    int64_t matched = 0;    // over all bills
    int64_t unmatched = 0;  // over active bills
    Decimal dividends;
};

// The exact sum of a decimal-text column over the query's rows; 0 when the read fails (logged).
template <class Row>
Decimal sum_or_zero(db::Query<Row> query, std::string_view column, std::string_view failure) {
    auto sum = query.sum_decimal(column);
    if (sum) return std::move(*sum);
    log::error(std::string(failure) + sum.message());
    return Decimal();
}

std::string bill_count_sql(db::Query<models::BillEntity>& query) {
    return fmt::format("SUM(CASE WHEN {0} = 0 THEN 1 WHEN {0} = 1 AND COALESCE({1}, '') <> '0' THEN 1 ELSE 0 END)",
                       query.col("bill_state"), query.col("matched_amount"));
}

// One figure at a time: a text that is no number leaves only its own sum at 0.
BillTotals read_bill_totals_apart(db::Executor& db) {
    using Bills = db::Query<models::BillEntity>;
    BillTotals totals;
    Bills counted(db);
    auto rows = counted.values(bill_count_sql(counted));
    if (!rows) log::error("Failed to count the bills" + rows.message());
    totals.count = rows && !rows->empty() ? int_or_zero(rows->front().front()) : 0;
    totals.matched = whole_number(sum_or_zero(Bills(db), "matched_amount", "Failed to sum the matched space"));
    totals.unmatched = whole_number(sum_or_zero(Bills(db).where_eq("bill_state", int64_t{0}), "unmatched_amount",
                                                "Failed to sum the unmatched space"));
    totals.dividends = sum_or_zero(Bills(db), "bill_dividend", "Failed to sum the bill dividends");
    return totals;
}

// Amounts are summed exactly and only the sums cut to whole numbers; all in one pass over the bills.
BillTotals read_bill_totals(db::Executor& db) {
    db::Query<models::BillEntity> query(db);
    const db::Dialect& d = db.dialect();
    const std::string unmatched_of_active = fmt::format("CASE WHEN {} = 0 THEN {} END", query.col("bill_state"),
                                                        query.col("unmatched_amount"));
    auto rows = query.values(fmt::format("{}, {}, {}, {}", bill_count_sql(query),
                                         d.decimal_sum(query.col("matched_amount")), d.decimal_sum(unmatched_of_active),
                                         d.decimal_sum(query.col("bill_dividend"))));
    if (!rows || rows->empty()) return read_bill_totals_apart(db);
    const db::Values& cells = rows->front();
    BillTotals totals;
    totals.count = int_or_zero(cells[0]);
    totals.matched = whole_number(decimal_or_zero(cells[1]));
    totals.unmatched = whole_number(decimal_or_zero(cells[2]));
    totals.dividends = decimal_or_zero(cells[3]);
    return totals;
}

// ---- Incomes ---------------------------------------------------------------------------------------

struct IncomeTotals {
    Decimal order_income;    // i_type "OrderIncome"
    Decimal order_dividend;  // i_type "OrderDividend"
};

IncomeTotals read_income_totals(db::Executor& db) {
    IncomeTotals totals;
    db::Query<profit::Income> query(db);
    const std::string type = query.col("i_type");
    query.where(type + " IN (?, ?)", {std::string("OrderIncome"), std::string("OrderDividend")}).group(type);
    auto rows = rows_or_none(query.values(type + ", " + db.dialect().decimal_sum(query.col("quantity"))),
                             "Failed to read the income totals");
    for (const db::Values& cells : rows) {
        const Decimal quantity = decimal_or_zero(cells[1]);
        if (db::value_as_text(cells[0]) == "OrderIncome") totals.order_income = quantity;
        else totals.order_dividend = quantity;
    }
    return totals;
}

// ---- Selling orders --------------------------------------------------------------------------------

// Row counts per value of a grouped column; nothing when the read failed (logged by the caller).
template <class Row>
Result<std::map<std::string, int64_t>> counts_by(db::Query<Row> query, std::string_view column) {
    const std::string key = query.col(column);
    auto rows = query.group(key).values(key + ", COUNT(*)");
    if (!rows) return rows.error();
    std::map<std::string, int64_t> counts;
    for (const db::Values& cells : *rows) counts[db::value_as_text(cells[0])] += int_or_zero(cells[1]);
    return counts;
}

int64_t total_of(const std::map<std::string, int64_t>& counts) {
    int64_t total = 0;
    for (const auto& [key, n] : counts) total += n;
    return total;
}

int64_t count_of(const std::map<std::string, int64_t>& counts, const std::string& key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

struct OrderFigures {
    std::optional<std::map<std::string, int64_t>> by_state;
    std::optional<std::map<std::string, int64_t>> week_by_state;
};

OrderFigures read_order_figures(db::Executor& db, Clock::time_point now) {
    using Orders = db::Query<models::FindSellingOrder>;
    OrderFigures figures;
    if (auto counts = counts_by(Orders(db), "state")) figures.by_state = std::move(*counts);
    else log_count_failure("order state", counts.error());
    const db::Timestamp week_start(std::chrono::floor<std::chrono::microseconds>(now - kWeek));
    const db::Timestamp week_end(std::chrono::floor<std::chrono::microseconds>(now));
    if (auto counts = counts_by(Orders(db)
                                    .where_cmp("order_created_at", ">", week_start.to_sql())
                                    .where_cmp("order_created_at", "<", week_end.to_sql()),
                                "state")) {
        figures.week_by_state = std::move(*counts);
    } else {
        log_count_failure("WeekOrderNum", counts.error());
    }
    return figures;
}

Json order_info(const OrderFigures& orders) {
    Json info = Json::object();
    if (orders.by_state) {
        for (const auto& [state, key] : kOrderStateKeys)
            info[std::string(key)] = count_of(*orders.by_state, std::to_string(state));
    }
    if (orders.week_by_state) {
        info["WeekOrderNum"] = total_of(*orders.week_by_state);
        info["WeekOrderOverNum"] = count_of(*orders.week_by_state, std::to_string(kOrderEnded));
    }
    return sorted(std::move(info));
}

// ---- Challenges and arbitrations -------------------------------------------------------------------

// The newest answer by created_at, the lowest id among equal times: the newest time comes from the
// index on created_at, then the few rows of that time are ordered by id.
Json last_challenge_answer(db::Executor& db) {
    db::Query<models::ChallengeRespEntity> query(db);
    const db::Dialect& d = db.dialect();
    const std::string newest_time = fmt::format(
        "{0} = (SELECT {0} FROM {1} WHERE {2} IS NULL ORDER BY {0} DESC LIMIT 1)", query.col("created_at"),
        d.quote(models::ChallengeRespEntity::table_name()), query.col("deleted_at"));
    auto rows = query.select({"id", "created_at", "order_id"}).where(newest_time).order_by("id").limit(1).find();
    if (!rows || rows->empty()) {
        if (!rows) log::error("Failed to read the last challenge answer" + rows.message());
        return sorted({{"last_time", ""}, {"order_id", 0}});
    }
    const auto& newest = rows->front();
    const db::Timestamp seconds(std::chrono::floor<std::chrono::seconds>(newest.created_at.value()));
    return sorted({{"last_time", seconds.to_rfc3339()}, {"order_id", newest.order_id}});
}

int64_t distinct_arbitrations(db::Executor& db, std::string_view state) {
    db::Query<models::ArbitrationEntity> query(db);
    const std::string pair = query.col("order_id") + ", " + query.col("reply_hash");
    auto n = query.where_eq("state", std::string(state)).group(pair).count();
    return n ? *n : 0;
}

Json challenge_info(db::Executor& db, const OrderFigures& orders) {
    Json info = Json::object();
    auto answers = counts_by(db::Query<models::ChallengeRespEntity>(db), "state");
    if (answers) {
        info["ChallengeRespSuccessNum"] = count_of(*answers, "success");
        info["ChallengeRespFailedNum"] = count_of(*answers, "failed");
        info["ChallengeRespNum"] = total_of(*answers);
    } else {
        log_count_failure("ChallengeResp", answers.error());
    }
    info["lastChange"] = last_challenge_answer(db);
    auto order_count = [&](int64_t state) {
        return orders.by_state ? count_of(*orders.by_state, std::to_string(state)) : 0;
    };
    info["challengeState"] = sorted({
        {"ChallengeTimeoutNum", 0},
        {"ChallengePrepareNum", order_count(0)},
        {"ChallengeConsistentNum", order_count(1)},
        {"ChallengeCancelNum", 0},
        {"ChallengeRequestNum", 0},
        {"ChallengeAnswerNum", answers ? count_of(*answers, "success") : 0},
        {"ArbitrationSuccess", distinct_arbitrations(db, "success")},
        {"ArbitrationFailed", distinct_arbitrations(db, "failed")},
        {"ChallengeArbitrationMinerPayNum", 0},
        {"ChallengeArbitrationUserPayNum", 0},
    });
    return sorted(std::move(info));
}

// ---- Miners ----------------------------------------------------------------------------------------

const std::vector<std::string_view> kMinerColumns = {"id",        "space", "status", "quv_account", "address",
                                                     "ipaddress", "port",  "bucket", "peer_id",     "miner_type"};

struct MinerCounts {
    int64_t live = 0;
    std::optional<std::pair<int64_t, int64_t>> active_inactive;  // absent when the count failed
    std::optional<int64_t> total_space;                          // absent when the sum failed
};

// The live miners (is_delete 0): their number, how many are active and inactive, and their space summed
// exactly, then cut to a whole number.
MinerCounts read_miner_counts(db::Executor& db) {
    using Miners = db::Query<models::MinerEntity>;
    MinerCounts counts;
    Miners query(db);
    const std::string status = query.col("status");
    auto rows = query.where_eq("is_delete", int64_t{0})
                    .values(fmt::format("COUNT(*), SUM(CASE WHEN {0} = ? THEN 1 ELSE 0 END), "
                                        "SUM(CASE WHEN {0} = ? THEN 1 ELSE 0 END)",
                                        status),
                            {std::string("active"), std::string("inactive")});
    if (rows && !rows->empty()) {
        const db::Values& cells = rows->front();
        counts.live = int_or_zero(cells[0]);
        counts.active_inactive = std::make_pair(int_or_zero(cells[1]), int_or_zero(cells[2]));
    } else {
        const std::string error = rows ? std::string("no row") : rows.message();
        log::error("Query MinerEntity active number failed" + error);
        log::error("Query MinerEntity inactive number failed" + error);
    }
    auto space = Miners(db).where_eq("is_delete", int64_t{0}).sum_decimal("space");
    if (space) counts.total_space = whole_number(*space);
    else log::error("Query MinerEntity space failed" + space.message());
    return counts;
}

std::string miner_address(const models::MinerEntity& miner) {
    if (!miner.address.empty()) return miner.address;
    return fmt::format("http://{}:{}", miner.ipaddress, miner.port);
}

// "id IN (the live miners)", for the rankings' grouped reads.
std::string live_miner_condition(const db::Dialect& d, std::string_view id_column) {
    return fmt::format("{} IN (SELECT {} FROM {} WHERE {} = 0 AND {} IS NULL)", d.quote(id_column), d.quote("id"),
                       d.quote(models::MinerEntity::table_name()), d.quote("is_delete"), d.quote("deleted_at"));
}

using RankedSums = std::vector<std::pair<int64_t, Decimal>>;

// A ranking's rows: (miner id, exact sum), largest first, ties by id; at most three.
template <class Row>
Result<RankedSums> top_three_sums(db::Query<Row> query, std::string_view miner_column, std::string_view amount_column) {
    const db::Dialect& d = query.parts().dialect();
    const std::string miner = query.col(miner_column);
    const std::string amount = query.col(amount_column);
    query.where(live_miner_condition(d, miner_column))
        .group(miner)
        .order(d.decimal_sum_order(amount) + " DESC")
        .order(miner + " ASC")
        .limit(static_cast<int64_t>(kRankingSize));
    auto rows = query.values(miner + ", " + d.decimal_sum(amount));
    if (!rows) return rows.error();
    RankedSums out;
    for (const db::Values& cells : *rows) {
        auto sum = db::decimal_from_value(cells[1]);
        if (!sum) return sum.error();
        out.emplace_back(int_or_zero(cells[0]), std::move(*sum));
    }
    return out;
}

// The rows of the ranked miners, by id; a miner whose row is gone gets an empty row.
std::map<int64_t, models::MinerEntity> ranked_miners(db::Executor& db, const std::set<int64_t>& ids) {
    std::map<int64_t, models::MinerEntity> out;
    if (ids.empty()) return out;
    db::Values values(ids.begin(), ids.end());
    auto rows = db::Query<models::MinerEntity>(db).select(kMinerColumns).where_in("id", std::move(values)).find();
    if (!rows) log::error("Failed to read the ranked miners" + rows.message());
    if (rows) {
        for (auto& miner : *rows) out.emplace(miner.id, std::move(miner));
    }
    return out;
}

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

struct Rankings {
    std::vector<std::pair<int64_t, int64_t>> score;  // locked space, whole
    std::vector<std::pair<int64_t, double>> profit;  // accumulated payout
};

Rankings read_rankings(db::Executor& db) {
    Rankings rankings;
    auto locked = top_three_sums(db::Query<models::MinerSpaceDistribute>(db).where_eq("lock", int64_t{1}), "miner_id",
                                 "space");
    if (!locked) log::error("Failed to read the miners' locked space" + locked.message());
    for (const auto& [id, space] : locked ? *locked : RankedSums{}) {
        if (const int64_t whole = whole_number(space); whole != 0) rankings.score.emplace_back(id, whole);
    }
    auto paid = top_three_sums(db::Query<profit::Payout>(db), "user_id", "quantity");
    if (!paid) log::error("Failed to read the miners' payouts" + paid.message());
    for (const auto& [id, quantity] : paid ? *paid : RankedSums{}) {
        if (const double profit = quantity.to_double(); profit != 0) rankings.profit.emplace_back(id, profit);
    }
    return rankings;
}

// The bill whose expiry is nearest within the window, with the miner of its first share.
Json approaching_expiration(db::Executor& db, Clock::time_point now) {
    Json list = Json::array();
    db::Query<models::BillEntity> query(db);
    const std::string nearest_first = query.col("expire_on") + " ASC, " + query.col("id") + " ASC";
    auto bills = query.select({"id", "bill_id", "expire_on"})
                     .where_cmp("expire_on", ">", utc_text(now))
                     .where_cmp("expire_on", "<", utc_text(now + kExpiryWindow))
                     .order(nearest_first)
                     .limit(1)
                     .find();
    if (!bills) log::error("Failed to read the bill nearest to expiry" + bills.message());
    if (!bills || bills->empty()) return list;
    const auto& bill = bills->front();
    Json entry = {{"bill_id", bill.bill_id}, {"expire_on", bill.expire_on}};
    auto share = db::Query<models::MinerSpaceDistribute>(db).where_eq("bill_id", bill.bill_id).first();
    if (share) {
        entry["id"] = share->miner_id;
        entry["order_id"] = share->order_id;
        auto miner = db::Query<models::MinerEntity>(db).select(kMinerColumns).where_eq("id", share->miner_id).first();
        entry["quv_account"] = miner ? miner->quv_account : "";
        entry["address"] = miner ? miner_address(*miner) : "";
    }
    list.push_back(sorted(std::move(entry)));
    return list;
}

Json miner_info(db::Executor& db, const MinerCounts& miners, int64_t matched, Clock::time_point now) {
    Json info = Json::object();
    if (miners.total_space) {
        info["total_space"] = *miners.total_space;
        info["matched"] = matched;
        info["unmatched"] = *miners.total_space - matched;
    }
    if (miners.active_inactive) {
        info["active"] = miners.active_inactive->first;
        info["inactive"] = miners.active_inactive->second;
    }
    Json score = Json::array();
    Json profit = Json::array();
    if (miners.live > 0) {
        const Rankings rankings = read_rankings(db);
        std::set<int64_t> ids;
        for (const auto& entry : rankings.score) ids.insert(entry.first);
        for (const auto& entry : rankings.profit) ids.insert(entry.first);
        const auto rows = ranked_miners(db, ids);
        auto row_of = [&](int64_t id) {
            auto it = rows.find(id);
            return it == rows.end() ? nullptr : &it->second;
        };
        for (const auto& [id, space] : rankings.score) score.push_back(miner_entry(id, row_of(id), "space", space));
        for (const auto& [id, paid] : rankings.profit) profit.push_back(miner_entry(id, row_of(id), "profit", paid));
    }
    info["score"] = std::move(score);
    info["profit"] = std::move(profit);
    info["approaching_expiration"] = approaching_expiration(db, now);
    return sorted(std::move(info));
}

// ---- Profit ----------------------------------------------------------------------------------------

// The three delivering orders (state 1) with the largest incomes, each income summed exactly over the
// incomes of the order's id read as an integer; orders without incomes take no part.
Json order_rank(db::Executor& db) {
    const db::Dialect& d = db.dialect();
    db::Query<profit::Income> query(db);
    const std::string order_id = query.col("order_id");
    const std::string delivering = fmt::format(
        "{} IN (SELECT {} FROM {} WHERE {} = ? AND {} IS NULL)", order_id, d.integer_of_digits(d.quote("order_id")),
        d.quote(models::FindSellingOrder::table_name()), d.quote("state"), d.quote("deleted_at"));
    query.where(delivering, {kOrderDelivering})
        .group(order_id)
        .order(d.decimal_sum_order(query.col("quantity")) + " DESC")
        .order(order_id + " ASC")
        .limit(static_cast<int64_t>(kRankingSize));
    auto rows = query.values(order_id + ", " + d.decimal_sum(query.col("quantity")));
    if (!rows) log::error("Failed to rank the delivering orders" + rows.message());
    Json list = Json::array();
    for (const db::Values& cells : rows ? *rows : db::Rows{}) {
        const Decimal income = decimal_or_zero(cells[1]);
        if (!income.is_zero())
            list.push_back(sorted({{"order_id", db::value_as_text(cells[0])}, {"profit", income.to_double()}}));
    }
    return list.empty() ? Json(nullptr) : list;
}

Json profit_info(db::Executor& db, const BillTotals& bills, const IncomeTotals& incomes) {
    const double income = incomes.order_income.to_double();
    const double delivery = incomes.order_dividend.to_double();
    const double bill = bills.dividends.to_double();
    return sorted({{"incomeDividendTotal", income},
                   {"deliveryDividendTotal", delivery},
                   {"billDividendTotal", bill},
                   {"dividendTotal", delivery + income + bill},
                   {"order_rank", order_rank(db)}});
}

}  // namespace

Result<Json> pool_dashboard(db::Executor& db, Clock::time_point now, const ConfigSource& read_config) {
    const Identity identity = read_identity(db);
    const MinerCounts miners = read_miner_counts(db);
    const BillTotals bills = read_bill_totals(db);
    const OrderFigures orders = read_order_figures(db, now);
    const IncomeTotals incomes = read_income_totals(db);

    auto config = read_config();
    if (!config) return config.error();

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
    record["order_count"] = orders.by_state ? total_of(*orders.by_state) : 0;
    record["space"] = bills.matched + bills.unmatched;
    record["matched"] = bills.matched;
    record["unmatched"] = bills.unmatched;
    record["order_info"] = order_info(orders);
    record["challengeInfo"] = challenge_info(db, orders);
    record["miner_info"] = miner_info(db, miners, bills.matched, now);
    record["profit"] = profit_info(db, bills, incomes);
    return record;
}

web::Answer PoolSettings::miner_pool_info(web::Context&) {
    auto record = pool_dashboard(services_.db(), services_.now(), services_.read_config);
    if (!record) return web::fail_logged("Failed to get publish address", record.error());
    return web::ok(std::move(*record));
}

}  // namespace jox::api::pool
