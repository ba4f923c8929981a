#include "chain/sync/selling_order_sync.hpp"

#include <set>
#include <string>
#include <unordered_map>

#include "chain/sync/batch_writes.hpp"
#include "chain/sync/indexer_time.hpp"
#include "chain/sync/read_retry.hpp"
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
    for (const auto& row : *rows) ids.insert(row.BillId);
    return ids;
}

// Stored orders: order id -> the daemon id of its last row (possibly empty).
Result<std::unordered_map<std::string, std::string>> stored_orders(db::Database& db) {
    auto rows = db::Query<FindSellingOrder>(db).select({"id", "order_id", "zov_id"}).order_by("id").find();
    if (!rows) return rows.error();
    std::unordered_map<std::string, std::string> orders;
    for (const auto& row : *rows) orders[row.OrderId] = row.ZovId;
    return orders;
}

// The stored daemon id when there is one, else the daemon's answer (empty when it cannot be reached).
std::string daemon_id(const TaskDeps& deps, const std::string& order_id, const std::string& stored) {
    if (!stored.empty() || !deps.daemon) return stored;
    auto id = deps.daemon->GetIdRpc(order_id);
    return id ? *id : std::string();
}

struct OrderWrite {
    FindSellingOrder row;
    bool create = false;
};

Status write_order(db::Executor& ex, const OrderWrite& w) {
    if (w.create) {
        FindSellingOrder row = w.row;
        return db::create(ex, row);
    }
    auto updated = db::Query<FindSellingOrder>(ex).where_eq("order_id", w.row.OrderId).update(w.row);
    if (!updated) return updated.error();
    return {};
}

}  // namespace

FindSellingOrder selling_order_row(const indexer::FindSellingOrder& order) {
    FindSellingOrder row;
    row.OrderId = order.id;
    row.Epoch = order.epoch;
    row.UserPledgeAmount = order.user_pledge_amount;
    row.MinerLockPstAmount = order.miner_lock_pst_amount;
    row.MinerLockQuvAmount = order.miner_lock_quv_amount;
    row.PriceAmount = order.price_amount;
    row.SettlementPledgeAmount = order.settlement_pledge_amount;
    row.LockPledgeAmount = order.lock_pledge_amount;
    row.State = order.state;
    row.DeliverStartDate = order.deliver_start_date;
    row.LatestSettlementDate = order.latest_settlement_date;
    row.MinerLockRsiAmount = order.miner_lock_rsi_amount;
    row.MinerRsiAmount = order.miner_rsi_amount;
    row.UserRsiAmount = order.user_rsi_amount;
    row.DepositAmount = order.deposit_amount;
    row.DepositValid = order.deposit_valid;
    row.CancelDate = order.cancel_date;
    row.UserId = order.user.id;
    row.BillId = order.bill.id;
    row.MinerId = order.miner.id;
    if (auto created = timestamp_from_rfc3339(order.createdAt)) row.OrderCreatedAt = *created;
    return row;
}

void UpdateSellingOrder(const TaskDeps& deps, const AccountInfo& account) {
    log::info("Start to get selling order search....");
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto orders = read_with_retries([&] { return account.GetSellingOrdersInfo(); }, kOrderRetryText,
                                    account.AccountName, deps.pause);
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
            w.row.ZovId = daemon_id(deps, order.id, known->second);
            if (!w.row.ZovId.empty()) known->second = w.row.ZovId;
        }
        writes.push_back(std::move(w));
    }
    // Errors of the creations and updates are left to the next run.
    write_in_batches<OrderWrite>(db, writes, write_order, [](const OrderWrite&, const Status&) {});
}

}  // namespace jox::chain::sync
