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
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"
#include "storage/storage_tables.hpp"

namespace jox::api::pool {
namespace {

using web::Json;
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

// A text read as a number and cut to its whole part; a text that is no number counts as 0.
int64_t whole_number(const std::string& text) {
    auto number = Decimal::parse(text);
    if (!number) return 0;
    auto whole = frame::parse_decimal_int(number->round(0, Rounding::Down).value().to_string());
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

// The rows of a read, or none when it failed (logged with `failure` followed by the error).
db::Rows rows_or_none(Result<db::Rows> rows, std::string_view failure) {
    if (rows) return std::move(*rows);
    log::error(std::string(failure) + rows.message());
    return {};
}

BillTotals read_bill_totals(db::Executor& db) {
    BillTotals totals;
    auto rows = rows_or_none(
        db::Query<models::BillEntity>(db).values("bill_state, matched_amount, unmatched_amount, bill_dividend"),
        "Failed to read the bill totals");
    for (const db::Values& cells : rows) {
        const int64_t state = int_or_zero(cells[0]);
        const std::string matched = db::value_as_text(cells[1]);
        if (state == 0 || (state == 1 && matched != "0")) ++totals.count;
        totals.matched += whole_number(matched);
        if (state == 0) totals.unmatched += whole_number(db::value_as_text(cells[2]));
        totals.dividends += decimal_or_zero(cells[3]);
    }
    return totals;
}

// ---- Incomes ---------------------------------------------------------------------------------------

struct IncomeTotals {
    Decimal order_income;    // i_type "OrderIncome"
    Decimal order_dividend;  // i_type "OrderDividend"
    std::map<int64_t, Decimal> per_order;  // of the orders asked for
};

IncomeTotals read_income_totals(db::Executor& db, const std::set<int64_t>& orders) {
    IncomeTotals totals;
    auto rows = rows_or_none(db::Query<profit::Income>(db).values("i_type, order_id, quantity"),
                             "Failed to read the income totals");
    for (const db::Values& cells : rows) {
        const Decimal quantity = decimal_or_zero(cells[2]);
        const std::string type = db::value_as_text(cells[0]);
        if (type == "OrderIncome") totals.order_income += quantity;
        else if (type == "OrderDividend") totals.order_dividend += quantity;
        const int64_t order_id = int_or_zero(cells[1]);
        if (orders.contains(order_id)) totals.per_order[order_id] += quantity;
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
    std::vector<std::string> delivering;  // order ids in state 1

    // The delivering orders' ids that read as integers (the incomes' order ids).
    std::set<int64_t> delivering_ids() const {
        std::set<int64_t> ids;
        for (const auto& order_id : delivering) {
            if (auto id = frame::parse_decimal_int(order_id)) ids.insert(*id);
        }
        return ids;
    }
};

OrderFigures read_order_figures(db::Executor& db, Clock::time_point now) {
    using Orders = db::Query<models::FindSellingOrder>;
    OrderFigures figures;
    if (auto counts = counts_by(Orders(db), "state")) figures.by_state = std::move(*counts);
    else log_count_failure("order state", counts.error());
    const db::Timestamp week_start(std::chrono::floor<std::chrono::microseconds>(now - kWeek));
    const db::Timestamp week_end(std::chrono::floor<std::chrono::microseconds>(now));
    if (auto counts = counts_by(Orders(db).where_cmp("order_created_at", ">", week_start.to_sql())
                                    .where_cmp("order_created_at", "<", week_end.to_sql()),
                                "state")) {
        figures.week_by_state = std::move(*counts);
    } else {
        log_count_failure("WeekOrderNum", counts.error());
    }
    for (const db::Values& cells : rows_or_none(Orders(db).where_eq("state", kOrderDelivering).values("order_id"),
                                                "Failed to read the delivering orders")) {
        figures.delivering.push_back(db::value_as_text(cells[0]));
    }
    return figures;
}

Json order_info(const OrderFigures& orders) {
    Json info = Json::object();
    if (orders.by_state) {
        for (const auto& [state, key] : kOrderStateKeys) info[std::string(key)] = count_of(*orders.by_state, std::to_string(state));
    }
    if (orders.week_by_state) {
        info["WeekOrderNum"] = total_of(*orders.week_by_state);
        info["WeekOrderOverNum"] = count_of(*orders.week_by_state, std::to_string(kOrderEnded));
    }
    return sorted(std::move(info));
}

// ---- Challenges and arbitrations -------------------------------------------------------------------

Json last_challenge_answer(db::Executor& db) {
    db::Query<models::ChallengeRespEntity> query(db);
    const std::string newest_first = query.col("created_at") + " DESC, " + query.col("id") + " ASC";
    auto rows = query.select({"id", "created_at", "order_id"}).order(newest_first).limit(1).find();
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

const std::vector<std::string_view> kMinerColumns = {"id",      "space",   "status", "quv_account", "address",
                                                     "ipaddress", "port", "bucket", "peer_id",     "miner_type"};

std::string miner_address(const models::MinerEntity& miner) {
    if (!miner.address.empty()) return miner.address;
    return fmt::format("http://{}:{}", miner.ipaddress, miner.port);
}

template <class Figure>
struct Ranked {
    const models::MinerEntity* miner;
    Figure figure;
};

// The first three by figure, largest first (ties by id), then the zero figures left out.
template <class Figure>
std::vector<Ranked<Figure>> top_three(std::vector<Ranked<Figure>> all) {
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.figure != b.figure ? a.figure > b.figure : a.miner->id < b.miner->id;
    });
    if (all.size() > kRankingSize) all.resize(kRankingSize);
    std::erase_if(all, [](const auto& entry) { return entry.figure == Figure{}; });
    return all;
}

Json miner_entry(const models::MinerEntity& miner, std::string_view figure_key, Json figure) {
    return sorted({{"id", miner.id},
                   {std::string(figure_key), std::move(figure)},
                   {"quv_account", miner.quv_account},
                   {"address", miner_address(miner)},
                   {"bucket", miner.bucket},
                   {"peer_id", miner.peer_id},
                   {"miner_type", miner.miner_type}});
}

Json score_ranking(db::Executor& db, const std::vector<models::MinerEntity>& miners) {
    Json list = Json::array();
    if (miners.empty()) return list;
    auto locked = storage::read_locked_totals(db);
    if (!locked) log::error("Failed to read the miners' locked space" + locked.message());
    std::vector<Ranked<int64_t>> all;
    for (const auto& miner : miners) {
        int64_t space = 0;
        if (locked) {
            auto it = locked->find(miner.id);
            if (it != locked->end()) space = it->second;
        }
        all.push_back({&miner, space});
    }
    for (const auto& entry : top_three(std::move(all))) list.push_back(miner_entry(*entry.miner, "space", entry.figure));
    return list;
}

Json payout_ranking(db::Executor& db, const std::vector<models::MinerEntity>& miners) {
    Json list = Json::array();
    if (miners.empty()) return list;
    std::map<int64_t, Decimal> paid;
    for (const db::Values& cells : rows_or_none(db::Query<profit::Payout>(db).values("user_id, quantity"),
                                                "Failed to read the miners' payouts")) {
        paid[int_or_zero(cells[0])] += decimal_or_zero(cells[1]);
    }
    std::vector<Ranked<double>> all;
    for (const auto& miner : miners) {
        auto it = paid.find(miner.id);
        if (it != paid.end()) all.push_back({&miner, it->second.to_double()});
    }
    for (const auto& entry : top_three(std::move(all))) list.push_back(miner_entry(*entry.miner, "profit", entry.figure));
    return list;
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

Json miner_info(db::Executor& db, const std::vector<models::MinerEntity>& miners, bool miners_read, int64_t matched,
                Clock::time_point now) {
    Json info = Json::object();
    if (miners_read) {
        int64_t total_space = 0;
        int64_t active = 0;
        int64_t inactive = 0;
        for (const auto& miner : miners) {
            total_space += whole_number(miner.space);
            active += miner.status == "active";
            inactive += miner.status == "inactive";
        }
        info["total_space"] = total_space;
        info["matched"] = matched;
        info["unmatched"] = total_space - matched;
        info["active"] = active;
        info["inactive"] = inactive;
    }
    info["score"] = score_ranking(db, miners);
    info["profit"] = payout_ranking(db, miners);
    info["approaching_expiration"] = approaching_expiration(db, now);
    return sorted(std::move(info));
}

// ---- Profit ----------------------------------------------------------------------------------------

Json order_rank(const OrderFigures& orders, const IncomeTotals& incomes) {
    std::vector<std::pair<std::string, Decimal>> all;
    for (const auto& order_id : orders.delivering) {
        auto id = frame::parse_decimal_int(order_id);
        if (!id) continue;
        auto it = incomes.per_order.find(*id);
        if (it != incomes.per_order.end()) all.emplace_back(order_id, it->second);
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (all.size() > kRankingSize) all.resize(kRankingSize);
    Json list = Json::array();
    for (const auto& [order_id, income] : all) {
        if (!income.is_zero()) list.push_back(sorted({{"order_id", order_id}, {"profit", income.to_double()}}));
    }
    return list.empty() ? Json(nullptr) : list;
}

Json profit_info(const BillTotals& bills, const IncomeTotals& incomes, const OrderFigures& orders) {
    const double income = incomes.order_income.to_double();
    const double delivery = incomes.order_dividend.to_double();
    const double bill = bills.dividends.to_double();
    return sorted({{"incomeDividendTotal", income},
                   {"deliveryDividendTotal", delivery},
                   {"billDividendTotal", bill},
                   {"dividendTotal", delivery + income + bill},
                   {"order_rank", order_rank(orders, incomes)}});
}

}  // namespace

Result<Json> pool_dashboard(db::Executor& db, Clock::time_point now, const ConfigSource& read_config) {
    const Identity identity = read_identity(db);
    auto miners = db::Query<models::MinerEntity>(db).select(kMinerColumns).where_eq("is_delete", int64_t{0}).order_by("id").find();
    if (!miners) log::error("Query MinerEntity number failed" + miners.message());
    const std::vector<models::MinerEntity> live = miners ? std::move(*miners) : std::vector<models::MinerEntity>{};
    const BillTotals bills = read_bill_totals(db);
    const OrderFigures orders = read_order_figures(db, now);
    const IncomeTotals incomes = read_income_totals(db, orders.delivering_ids());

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
    record["miner_num"] = static_cast<int64_t>(live.size());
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
    record["miner_info"] = miner_info(db, live, miners.ok(), bills.matched, now);
    record["profit"] = profit_info(bills, incomes, orders);
    return record;
}

web::Answer PoolSettings::miner_pool_info(web::Context&) {
    auto record = pool_dashboard(services_.db(), services_.now(), services_.read_config);
    if (!record) return web::fail_logged("Failed to get publish address", record.error());
    return web::ok(std::move(*record));
}

}  // namespace jox::api::pool
