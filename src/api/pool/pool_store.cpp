/*
 * Holds the pool's SQL: small reads and writes of the asset and detail rows, and the reads behind
 * the dashboard's figures. Each dashboard method issues one statement, leaving the counting and
 * summing to the database, with the dialect supplying quoting and exact decimal sums. A failed
 * statement comes back as an error, whereas a cell that does not convert mostly becomes 0; the
 * per-miner rankings are stricter and return that error as well. Queries written as raw text must
 * state their own deleted_at condition.
 */
#include "api/pool/pool_store.hpp"

#include <fmt/format.h>

#include "db/query.hpp"
#include "profit/store_tables.hpp"

namespace jox::api::pool {
namespace {

// Reads using this list load no other columns, so a field newly needed from those miners has to be
// added here.
const std::vector<std::string_view> kDashboardMinerColumns = {
    "id", "space", "status", "quv_account", "address", "ipaddress", "port", "bucket", "peer_id", "miner_type"};

Decimal pool_decimal_or_zero(const db::Value& value) {
    auto number = db::decimal_from_value(value);
    return number ? *number : Decimal();
}

// Covers the NULL that SUM yields over no rows, so an empty table reads as 0.
int64_t pool_int_or_zero(const db::Value& value) {
    int64_t n = 0;
    return db::value_as_int(value, n) ? n : 0;
}

// Counts the rows of `query` per value of `column`, keeping whatever conditions the caller has
// already set.
template <class Row>
Result<CountsByKey> counts_per(db::Query<Row> query, std::string_view column) {
    const std::string key = query.col(column);
    auto rows = query.group(key).values(key + ", COUNT(*)");
    if (!rows) return rows.error();
    CountsByKey counts;
    // Adding rather than assigning keeps the total right if two groups' keys read as the same
    // text.
    for (const db::Values& cells : *rows) counts[db::value_as_text(cells[0])] += pool_int_or_zero(cells[1]);
    return counts;
}

// Counts bills of state 0, and those of state 1 unless their matched amount is '0'. A NULL amount
// is turned into '' and so still counts: states 0, 1 with '0', 1 with NULL and 2 give 1 + 0 + 1 +
// 0 = 2.
std::string bill_count_sql(db::Query<models::BillEntity>& query) {
    return fmt::format("SUM(CASE WHEN {0} = 0 THEN 1 WHEN {0} = 1 AND COALESCE({1}, '') <> '0' THEN 1 ELSE 0 END)",
                       query.col("bill_state"), query.col("matched_amount"));
}

// "id IN (the live miners)", for the rankings' grouped reads.
std::string live_miner_condition(const db::Dialect& d, std::string_view id_column) {
    return fmt::format("{} IN (SELECT {} FROM {} WHERE {} = 0 AND {} IS NULL)", d.quote(id_column), d.quote("id"),
                       d.quote(models::MinerEntity::table_name()), d.quote("is_delete"), d.quote("deleted_at"));
}

// Per live miner: (miner id, exact sum), largest first, ties by id. The rows are summed per miner first
// and only the sums are matched with the live miners: matching every row first made MariaDB look each
// miner's rows up one by one.
template <class Row>
Result<RankedSums> top_sums_per_miner(db::Executor& db, db::Query<Row> query, std::string_view miner_column,
                                      std::string_view amount_column, int64_t limit) {
    const db::Dialect& d = db.dialect();
    const std::string miner = d.quote("miner");
    const std::string total = d.quote("total");
    // The inner statement gives one row per miner under the aliases `miner` and `total`, which the
    // outer one filters and sorts. Its arguments are handed on unchanged, because the outer text
    // adds no placeholders.
    auto [sums, args] = query.group(query.col(miner_column))
                            .statement(fmt::format("{} AS {}, {} AS {}", query.col(miner_column), miner,
                                                   d.decimal_sum(query.col(amount_column)), total));
    // The limit stands outside the live-miner filter. Applied to the inner sums, it would let
    // removed miners use up places and the list could come out short.
    const std::string ranked = fmt::format("SELECT {0}, {1} FROM ({2}) {3} WHERE {4} ORDER BY {5} DESC, {0} ASC{6}",
                                           miner, total, sums, d.quote("sums"), live_miner_condition(d, "miner"),
                                           d.decimal_order(total), d.limit_offset(0, limit));
    auto rows = db.query(ranked, args);
    if (!rows) return rows.error();
    RankedSums out;
    for (const db::Values& cells : *rows) {
        auto sum = db::decimal_from_value(cells[1]);
        // An unreadable sum fails the whole ranking, since a 0 in its place would contradict the
        // sorted order.
        if (!sum) return sum.error();
        out.emplace_back(pool_int_or_zero(cells[0]), std::move(*sum));
    }
    return out;
}

}  // namespace

Result<models::MPAsset> PoolStore::first_asset() { return db::Query<models::MPAsset>(db_).first(); }

Result<int64_t> PoolStore::count_assets() { return db::Query<models::MPAsset>(db_).count(); }

Status PoolStore::create_asset(models::MPAsset& asset) { return db::create(db_, asset); }

Result<int64_t> PoolStore::set_asset_account(const std::string& mp_asset_id, const std::string& account) {
    return db::Query<models::MPAsset>(db_).where_eq("mp_asset_id", mp_asset_id).update_column("account", account);
}

Result<models::MPDetail> PoolStore::first_detail() { return db::Query<models::MPDetail>(db_).first(); }

Result<int64_t> PoolStore::count_details() { return db::Query<models::MPDetail>(db_).count(); }

Status PoolStore::create_detail(models::MPDetail& detail) { return db::create(db_, detail); }

// ---- Dashboard ------------------------------------------------------------------------------------------

Result<models::MPAsset> PoolStore::asset_by_id(const std::string& mp_asset_id) {
    return db::Query<models::MPAsset>(db_).where_eq("mp_asset_id", mp_asset_id).first();
}

Result<models::ChainInfo> PoolStore::first_chain_info() { return db::Query<models::ChainInfo>(db_).first(); }

Result<MinerTally> PoolStore::live_miner_tally() {
    db::Query<models::MinerEntity> query(db_);
    const std::string status = query.col("status");
    // The two placeholders in the select list take "active" and "inactive". A miner with some
    // other status counts only in the first figure: 6 active, 3 inactive and 1 other give 10, 6
    // and 3.
    auto rows = query.where_eq("is_delete", int64_t{0})
                    .values(fmt::format("COUNT(*), SUM(CASE WHEN {0} = ? THEN 1 ELSE 0 END), "
                                        "SUM(CASE WHEN {0} = ? THEN 1 ELSE 0 END)",
                                        status),
                            {std::string("active"), std::string("inactive")});
    if (!rows) return rows.error();
    if (rows->empty()) return make_error("no row");
    const db::Values& cells = rows->front();
    return MinerTally{pool_int_or_zero(cells[0]), pool_int_or_zero(cells[1]), pool_int_or_zero(cells[2])};
}

Result<Decimal> PoolStore::live_miner_space() {
    return db::Query<models::MinerEntity>(db_).where_eq("is_delete", int64_t{0}).sum_decimal("space");
}

// The set makes the ids distinct. No order is requested and an id without a row is simply missing,
// so match the results by id, not by position. No is_delete condition is added here, unlike in the
// live-miner reads.
Result<std::vector<models::MinerEntity>> PoolStore::miners_by_ids(const std::set<int64_t>& ids) {
    db::Values values(ids.begin(), ids.end());
    return db::Query<models::MinerEntity>(db_).select(kDashboardMinerColumns).where_in("id", std::move(values)).find();
}

Result<models::MinerEntity> PoolStore::miner_by_id(int64_t id) {
    return db::Query<models::MinerEntity>(db_).select(kDashboardMinerColumns).where_eq("id", id).first();
}

Result<BillSums> PoolStore::bill_sums() {
    db::Query<models::BillEntity> query(db_);
    const db::Dialect& d = db_.dialect();
    // Without an ELSE the CASE yields NULL for other states, which SUM skips: unmatched 5 in state
    // 0 and 3 in state 1 give 5. This lets one pass over the table produce all four figures.
    const std::string unmatched_of_active = fmt::format("CASE WHEN {} = 0 THEN {} END", query.col("bill_state"),
                                                        query.col("unmatched_amount"));
    auto rows = query.values(fmt::format("{}, {}, {}, {}", bill_count_sql(query),
                                         d.decimal_sum(query.col("matched_amount")), d.decimal_sum(unmatched_of_active),
                                         d.decimal_sum(query.col("bill_dividend"))));
    if (!rows) return rows.error();
    if (rows->empty()) return make_error("no row");
    const db::Values& cells = rows->front();
    return BillSums{pool_int_or_zero(cells[0]), pool_decimal_or_zero(cells[1]), pool_decimal_or_zero(cells[2]),
                    pool_decimal_or_zero(cells[3])};
}

// Shares its expression with bill_sums, so the two counts follow the same rule; change that rule
// in bill_count_sql only.
Result<int64_t> PoolStore::bill_count() {
    db::Query<models::BillEntity> query(db_);
    auto rows = query.values(bill_count_sql(query));
    if (!rows) return rows.error();
    return rows->empty() ? 0 : pool_int_or_zero(rows->front().front());
}

Result<Decimal> PoolStore::matched_space_sum() {
    return db::Query<models::BillEntity>(db_).sum_decimal("matched_amount");
}

// The state condition must stay in step with the CASE in bill_sums, which computes the same
// figure.
Result<Decimal> PoolStore::unmatched_space_sum() {
    return db::Query<models::BillEntity>(db_).where_eq("bill_state", int64_t{0}).sum_decimal("unmatched_amount");
}

Result<Decimal> PoolStore::bill_dividend_sum() {
    return db::Query<models::BillEntity>(db_).sum_decimal("bill_dividend");
}

// Both bounds are exclusive, and bills expiring at the same time are ordered by id. Having no bill
// in the range gives an empty vector rather than a not_found error.
Result<std::vector<models::BillEntity>> PoolStore::bill_nearest_to_expiry(const std::string& after,
                                                                          const std::string& before) {
    db::Query<models::BillEntity> query(db_);
    const std::string nearest_first = query.col("expire_on") + " ASC, " + query.col("id") + " ASC";
    return query.select({"id", "bill_id", "expire_on"})
        .where_cmp("expire_on", ">", after)
        .where_cmp("expire_on", "<", before)
        .order(nearest_first)
        .limit(1)
        .find();
}

Result<models::MinerSpaceDistribute> PoolStore::first_share_of_bill(const std::string& bill_id) {
    return db::Query<models::MinerSpaceDistribute>(db_).where_eq("bill_id", bill_id).first();
}

Result<CountsByKey> PoolStore::selling_orders_per_state() {
    return counts_per(db::Query<models::FindSellingOrder>(db_), "state");
}

// Both ends are exclusive: an order created exactly at `from` or `to` is not counted.
Result<CountsByKey> PoolStore::selling_orders_per_state_between(const db::Timestamp& from, const db::Timestamp& to) {
    return counts_per(db::Query<models::FindSellingOrder>(db_)
                          .where_cmp("order_created_at", ">", from.to_sql())
                          .where_cmp("order_created_at", "<", to.to_sql()),
                      "state");
}

Result<CountsByKey> PoolStore::challenge_answers_per_state() {
    return counts_per(db::Query<models::ChallengeRespEntity>(db_), "state");
}

// The newest time comes from the index on created_at, then the few rows of that time are ordered by id.
Result<std::vector<models::ChallengeRespEntity>> PoolStore::newest_challenge_answer() {
    db::Query<models::ChallengeRespEntity> query(db_);
    const db::Dialect& d = db_.dialect();
    // The subquery is raw text and so excludes deleted rows itself; otherwise the time of a
    // deleted row could be picked.
    const std::string newest_time = fmt::format(
        "{0} = (SELECT {0} FROM {1} WHERE {2} IS NULL ORDER BY {0} DESC LIMIT 1)", query.col("created_at"),
        d.quote(models::ChallengeRespEntity::table_name()), query.col("deleted_at"));
    return query.select({"id", "created_at", "order_id"}).where(newest_time).order_by("id").limit(1).find();
}

// Rows repeating an order_id and reply_hash pair are meant to count once, which relies on count()
// of a grouped query giving the number of groups: (1, a), (1, a), (1, b) give 2.
Result<int64_t> PoolStore::distinct_arbitrations(const std::string& state) {
    db::Query<models::ArbitrationEntity> query(db_);
    const std::string pair = query.col("order_id") + ", " + query.col("reply_hash");
    return query.where_eq("state", state).group(pair).count();
}

// One row of two conditional sums rather than a row per type: grouping by the unbounded type text makes
// MariaDB build an on-disk temporary table.
Result<std::pair<Decimal, Decimal>> PoolStore::income_sums_of_types(const std::string& first,
                                                                    const std::string& second) {
    db::Query<profit::Income> query(db_);
    const db::Dialect& d = db_.dialect();
    const std::string type = query.col("i_type");
    // Each use of this text brings one placeholder, filled by `first` and then `second`.
    // Quantities 2 and 3 of the first type and 4 of the second give (5, 4).
    const std::string of_type = fmt::format("CASE WHEN {} = ? THEN {} END", type, query.col("quantity"));
    // The sums would be the same without this condition; it only keeps rows of other types from
    // being read into them.
    query.where(type + " IN (?, ?)", {first, second});
    auto rows = query.values(d.decimal_sum(of_type) + ", " + d.decimal_sum(of_type), {first, second});
    if (!rows) return rows.error();
    if (rows->empty()) return std::make_pair(Decimal(), Decimal());
    const db::Values& cells = rows->front();
    return std::make_pair(pool_decimal_or_zero(cells[0]), pool_decimal_or_zero(cells[1]));
}

// Sums the income per order, counting only orders whose selling order is in state `delivering`,
// and returns the largest sums first.
Result<std::vector<std::pair<std::string, Decimal>>> PoolStore::top_order_incomes(int64_t delivering, int64_t limit) {
    const db::Dialect& d = db_.dialect();
    db::Query<profit::Income> query(db_);
    const std::string order_id = query.col("order_id");
    // The selling orders' order_id is converted to an integer for the comparison, and the single
    // placeholder takes `delivering`. Being raw text, the inner SELECT names deleted_at itself.
    const std::string delivering_orders = d.grouped_membership_filter(
        order_id,
        fmt::format("SELECT {} FROM {} WHERE {} = ? AND {} IS NULL", d.integer_of_digits(d.quote("order_id")),
                    d.quote(models::FindSellingOrder::table_name()), d.quote("state"), d.quote("deleted_at")));
    query.where(delivering_orders, {delivering})
        .group(order_id)
        .order(d.decimal_sum_order(query.col("quantity")) + " DESC")
        .order(order_id + " ASC")
        .limit(limit);
    auto rows = query.values(order_id + ", " + d.decimal_sum(query.col("quantity")));
    if (!rows) return rows.error();
    std::vector<std::pair<std::string, Decimal>> out;
    for (const db::Values& cells : *rows) out.emplace_back(db::value_as_text(cells[0]), pool_decimal_or_zero(cells[1]));
    return out;
}

// Only shares with lock = 1 enter the sums.
Result<RankedSums> PoolStore::top_locked_space(int64_t limit) {
    return top_sums_per_miner(db_, db::Query<models::MinerSpaceDistribute>(db_).where_eq("lock", int64_t{1}),
                              "miner_id", "space", limit);
}

// The ranking matches user_id against the ids of live miners, so payouts to any other id drop out.
Result<RankedSums> PoolStore::top_payouts(int64_t limit) {
    return top_sums_per_miner(db_, db::Query<profit::Payout>(db_), "user_id", "quantity", limit);
}

}  // namespace jox::api::pool
