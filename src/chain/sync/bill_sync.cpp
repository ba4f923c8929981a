/*
 * Brings stored bills in line with the history indexer in two passes. The first lists the
 * account's bills, loads stored rows and order counts into maps, and turns each bill that is
 * already stored into a sparse row of changes; the writes go out in batches once the last outside
 * read is done. The second walks the rows in bill state 1 and refreshes their incentive sum alone.
 * Neither pass creates rows.
 */
#include "chain/sync/bill_sync.hpp"

#include <cstdio>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "chain/sync/batch_writes.hpp"
#include "chain/sync/indexer_time.hpp"
#include "chain/sync/read_retry.hpp"
#include "db/query.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {
namespace {

using models::BillEntity;
using models::FindSellingOrder;

constexpr std::string_view kBillRetryText = "get bill id failed account:[{}], error: {},retry : {}";
constexpr std::string_view kIncentiveRetryText = "get GetTokenRecordAmount:[{}], error: {},retry : {}";
// An "inf" or "nan" figure from the indexer is stored as spelled.
constexpr auto kKeepNonFinite = frame::NonFinite::keep;

// What the task needs of a stored bill: its first row's asset and price.
struct StoredBill {
    std::string asset;
    double price = 0;
};

Result<std::map<std::string, StoredBill>> stored_bills(db::Database& db) {
    auto rows = db::Query<BillEntity>(db).select({"id", "bill_id", "asset", "price"}).order_by("id").find();
    if (!rows) return rows.error();
    std::map<std::string, StoredBill> bills;
    // Rows come in id order and try_emplace ignores a key it already holds, so the lowest id wins:
    // with rows 3 and 9 for one bill, row 3 supplies the asset and price.
    for (const auto& row : *rows) bills.try_emplace(row.bill_id, StoredBill{row.asset, row.price});
    return bills;
}

// Number of selling orders per bill id.
Result<std::map<std::string, int64_t>> order_counts(db::Database& db) {
    db::Query<FindSellingOrder> query(db);
    query.group(query.col("bill_id"));
    auto rows = query.values(query.col("bill_id") + ", COUNT(*)");
    if (!rows) return rows.error();
    std::map<std::string, int64_t> counts;
    for (const auto& cells : *rows) {
        int64_t n = 0;
        if (cells.size() == 2 && db::value_as_int(cells[1], n)) counts[db::value_as_text(cells[0])] = n;
    }
    return counts;
}

std::optional<int64_t> bill_number(std::string_view id) {
    auto n = frame::parse_decimal_int(id, frame::SignRule::minus_only);
    if (!n) return std::nullopt;
    return *n;
}

// The bill's incentive sum under the retry rule; nothing when every read failed (the stored sum stays).
std::optional<Decimal> incentive_sum(const TaskDeps& deps, const AccountInfo& account, std::string_view bill_id) {
    // An id that is not a decimal integer ends here, before retries and pauses are spent on it.
    auto number = bill_number(bill_id);
    if (!number) return std::nullopt;
    auto sum = read_with_retries([&] { return account.get_token_record_amount(*number); }, kIncentiveRetryText,
                                 account.account_name, deps.pause);
    if (!sum) return std::nullopt;
    return *sum;
}

BillEntity bill_changes(const indexer::FindBill& bill, int64_t order_count, const std::optional<Decimal>& dividend) {
    BillEntity changes;
    // The raw integer as text, while fill_asset_and_price scales it: 12345 becomes "12345" here
    // and 1.2345 there.
    changes.current_price = std::to_string(bill.price);
    changes.expire_on = bill.expire_on;
    changes.deposit_ratio = number_or_zero(bill.deposit_ratio, kKeepNonFinite);
    changes.owner = bill.owner;
    changes.state = bill.state;
    changes.unmatched_amount = bill.unmatched_amount;
    changes.matched_amount = bill.matched_amount;
    if (auto created = timestamp_from_rfc3339(bill.created_time)) changes.order_created_at = *created;
    changes.benchmark_stake_rate = bill.maker.benchmark_stake_rate;
    changes.order_count = order_count;                // 0 (count unknown) is not written
    if (dividend) changes.bill_dividend = *dividend;  // a zero sum is not written either
    return changes;
}

// The stored bill's first row decides whether the asset and the price are still to be filled in.
void fill_asset_and_price(BillEntity& changes, const indexer::FindBill& bill, const StoredBill& stored) {
    // Unmatched 600 and matched 400 give "1000"; once the first row holds an asset, later passes
    // leave it alone.
    if (stored.asset.empty())
        changes.asset = asset_text(number_or_zero(bill.unmatched_amount, kKeepNonFinite),
                                   number_or_zero(bill.matched_amount, kKeepNonFinite));
    if (stored.price == 0) changes.price = bill_price(bill.price).to_double();
}

struct BillWrite {
    std::string bill_id;
    BillEntity changes;
};

// Matches on bill_id, so duplicate rows of a bill receive the same changes. Taking an Executor
// lets it run inside the batch transaction and again on the plain database for the row-by-row
// retry.
Status write_bill(db::Executor& ex, const BillWrite& w) {
    auto updated = db::Query<BillEntity>(ex).where_eq("bill_id", w.bill_id).update(w.changes);
    if (!updated) return updated.error();
    return {};
}

void refresh_active_bills(const TaskDeps& deps, const AccountInfo& account) {
    db::Database& db = *deps.db;
    auto bills = read_with_retries([&] { return account.get_bill_ids(); }, kBillRetryText, account.account_name,
                                   deps.pause);
    if (!bills || bills->empty()) return;
    auto stored = stored_bills(db);
    if (!stored) {
        log::error("Failed to read BillEntity", {{"error", stored.message()}});
        return;
    }
    auto counts = order_counts(db);
    // Missing counts do not stop the pass: each count stays 0, which leaves the stored order count
    // alone while the other figures are refreshed.
    if (!counts) log::error("Query order number failed" + counts.message());

    // Every outside read first, so that no transaction waits on the indexer.
    std::vector<BillWrite> writes;
    for (const auto& bill : *bills) {
        auto known = stored->find(bill.id);
        if (known == stored->end()) continue;  // only bills the pool created through its own API
        auto dividend = incentive_sum(deps, account, bill.id);
        int64_t count = 0;
        if (counts) {
            if (auto it = counts->find(bill.id); it != counts->end()) count = it->second;
        }
        BillWrite w{bill.id, bill_changes(bill, count, dividend)};
        fill_asset_and_price(w.changes, bill, known->second);
        // Remembers what this pass is about to write, because nothing has reached the database
        // yet. If the indexer lists a bill twice, the second entry then finds the price filled:
        // 12345 first sets 1.2345, and a following 20000 does not replace it.
        known->second = StoredBill{w.changes.asset.empty() ? known->second.asset : w.changes.asset,
                                   w.changes.price == 0 ? known->second.price : w.changes.price};
        writes.push_back(std::move(w));
    }
    // With 1200 writes this makes transactions of 500, 500 and 200; a row that also fails on its
    // own is logged and the rest go on.
    write_in_batches<BillWrite>(db, writes, write_bill, [](const BillWrite&, const Status& failed) {
        log::info(fmt::format("Update BillEntity failed:{}", failed.message()));
    });
}

void refresh_withdrawn_bills(const TaskDeps& deps, const AccountInfo& account) {
    db::Database& db = *deps.db;
    auto rows =
        db::Query<BillEntity>(db).select({"id", "bill_id"}).where_eq("bill_state", int64_t{1}).order_by("id").find();
    if (!rows) {
        log::error("Failed to read withdrawn bills", {{"error", rows.message()}});
        return;
    }
    std::map<std::string, bool> seen;
    for (const auto& row : *rows) {
        // The update below matches on bill_id and so covers duplicate rows; one incentive read per
        // bill is enough.
        if (!seen.emplace(row.bill_id, true).second) continue;
        auto sum = incentive_sum(deps, account, row.bill_id);
        if (!sum || sum->is_zero()) continue;
        (void)db::Query<BillEntity>(db)
            .where_eq("bill_id", row.bill_id)
            .update_column("bill_dividend", sum->to_string());
    }
}

}  // namespace

std::string asset_text(double unmatched, double matched) {
    char buffer[512];
    // The precision is zero, so 600.4 and 399.9 give "1000". The longest finite double takes 309
    // digits and a sign, which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.f", unmatched + matched);
    return buffer;
}

Decimal bill_price(int64_t indexer_price) {
    // 12345 gives 1.2345. A failed division falls back to a default Decimal.
    auto price = Decimal(indexer_price).div(Decimal(10000), 4, Rounding::half_up);
    return price ? *price : Decimal();
}

void update_bill_db(const TaskDeps& deps, const AccountInfo& account) {
    if (!pool_registered(*deps.db)) return;
    // This pass reports no status, so the withdrawn bills are refreshed even when it stopped
    // early.
    refresh_active_bills(deps, account);
    refresh_withdrawn_bills(deps, account);
}

}  // namespace jox::chain::sync
