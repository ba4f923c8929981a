#include "chain/sync/selling_order_sync.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "chain/sync/batch_writes.hpp"
#include "chain/sync/indexer_time.hpp"
#include "chain/sync/read_retry.hpp"
#include "chain/sync/selling_order_store.hpp"
#include "db/query.hpp"
#include "frame/log.hpp"

namespace jox::chain::sync {
namespace {

using models::BillEntity;
using models::FindSellingOrder;

constexpr std::string_view kOrderRetryText = "get order id failed account:[{}], error: {},retry : {}";

Result<std::set<std::string>> known_bill_ids(db::Database& db) {
    auto rows = db::Query<BillEntity>(db).select({"id", "bill_id"}).find();
    if (!rows) return rows.error();
    std::set<std::string> ids;
    for (const auto& row : *rows) ids.insert(row.bill_id);
    return ids;
}

// Stored orders: order id -> the daemon id of its last row (possibly empty).
Result<std::unordered_map<std::string, std::string>> stored_orders(db::Database& db) {
    auto rows = db::Query<FindSellingOrder>(db).select({"id", "order_id", "zov_id"}).order_by("id").find();
    if (!rows) return rows.error();
    std::unordered_map<std::string, std::string> orders;
    for (const auto& row : *rows) orders[row.order_id] = row.zov_id;
    return orders;
}

// The stored daemon id when there is one, else the daemon's answer (empty when it cannot be reached).
std::string daemon_id(const TaskDeps& deps, const std::string& order_id, const std::string& stored) {
    if (!stored.empty() || !deps.daemon) return stored;
    auto id = deps.daemon->get_id(order_id);
    return id ? *id : std::string();
}

struct OrderWrite {
    FindSellingOrder row;
    bool create = false;
};

Status write_order(const SellingOrderStore& store, db::Executor& ex, const OrderWrite& w) {
    if (w.create) {
        // Looked up again under the creation lock: another writer may have stored the order since.
        auto written = store.update_or_create(ex, w.row);
        if (!written) return written.error();
        return {};
    }
    auto updated = db::Query<FindSellingOrder>(ex).where_eq("order_id", w.row.order_id).update(w.row);
    if (!updated) return updated.error();
    return {};
}

}  // namespace

FindSellingOrder selling_order_row(const indexer::FindSellingOrder& order) {
    FindSellingOrder row;
    row.order_id = order.id;
    row.epoch = order.epoch;
    row.user_pledge_amount = order.user_pledge_amount;
    row.miner_lock_pst_amount = order.miner_lock_pst_amount;
    row.miner_lock_quv_amount = order.miner_lock_quv_amount;
    row.price_amount = order.price_amount;
    row.settlement_pledge_amount = order.settlement_pledge_amount;
    row.lock_pledge_amount = order.lock_pledge_amount;
    row.state = order.state;
    row.deliver_start_date = order.deliver_start_date;
    row.latest_settlement_date = order.latest_settlement_date;
    row.miner_lock_rsi_amount = order.miner_lock_rsi_amount;
    row.miner_rsi_amount = order.miner_rsi_amount;
    row.user_rsi_amount = order.user_rsi_amount;
    row.deposit_amount = order.deposit_amount;
    row.deposit_valid = order.deposit_valid;
    row.cancel_date = order.cancel_date;
    row.user_id = order.user.id;
    row.bill_id = order.bill.id;
    row.miner_id = order.miner.id;
    if (auto created = timestamp_from_rfc3339(order.created_at)) row.order_created_at = *created;
    return row;
}

void update_selling_order(const TaskDeps& deps, const AccountInfo& account) {
    log::info("Start to get selling order search....");
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto orders = read_with_retries([&] { return account.get_selling_orders_info(); }, kOrderRetryText,
                                    account.account_name, deps.pause);
    if (!orders || orders->empty()) return;
    auto bills = known_bill_ids(db);
    auto stored = stored_orders(db);
    if (!bills || !stored) {
        log::error("Failed to read the stored bills and orders",
                   {{"error", bills ? stored.message() : bills.message()}});
        return;
    }
    // The daemon is asked before any write, so that no transaction waits on it.
    std::vector<OrderWrite> writes;
    writes.reserve(orders->size());
    for (const auto& order : *orders) {
        if (!bills->count(order.bill.id)) continue;  // orders on other bills are not the pool's
        OrderWrite w{selling_order_row(order), false};
        auto known = stored->find(order.id);
        if (known == stored->end()) {
            w.create = true;  // created without a daemon id: the next run asks for it
            stored->emplace(order.id, std::string());
        } else {
            w.row.zov_id = daemon_id(deps, order.id, known->second);
            if (!w.row.zov_id.empty()) known->second = w.row.zov_id;
        }
        writes.push_back(std::move(w));
    }
    // Errors of the creations and updates are left to the next run.
    SellingOrderStore& store = *deps.selling_orders;
    auto creating = store.lock_creation();
    write_in_batches<OrderWrite>(
        db, writes, [&store](db::Executor& ex, const OrderWrite& w) { return write_order(store, ex, w); },
        [](const OrderWrite&, const Status&) {});
}

}  // namespace jox::chain::sync
