#include "storage/order_space.hpp"

#include <map>
#include <string>

#include "frame/log.hpp"
#include "storage/space_plan.hpp"
#include "storage/storage_tables.hpp"

namespace jox::storage {

namespace {

OrderMiner order_miner_of(const std::string& space, const models::MinerEntity* m) {
    OrderMiner out;
    out.Space = space;
    if (m == nullptr) return out;  // the miner was deleted: only the share's size is known
    out.Ipaddress = m->Ipaddress;
    out.Token = m->Token;
    out.Status = m->Status;
    out.AccessKey = m->AccessKey;
    out.SecretKey = m->SecretKey;
    out.Weight = m->Weight;
    out.MinerType = m->MinerType;
    out.Bucket = m->Bucket;
    out.Port = std::to_string(m->Port);
    out.Address = m->Address;
    out.IsPin = m->IsPin;
    out.PinSize = m->PinSize;
    out.ExpireOnWeek = m->ExpireOnWeek;
    out.StakeAsset = m->StakeAsset;
    out.PeerId = m->PeerId;
    out.Rpc = m->Rpc;
    out.TokenKey = m->TokenKey;
    out.PellamId = m->PellamId;
    return out;
}

// One record per locked share, in share order, with the live miner behind it.
Result<std::vector<OrderMiner>> build_miner_list(db::Executor& ex, const std::string& order_key,
                                                 const std::vector<models::MinerSpaceDistribute>& shares) {
    auto miners = read_order_miners(ex, order_key);
    if (!miners) return miners.error();
    std::vector<OrderMiner> out;
    out.reserve(shares.size());
    for (const auto& s : shares) {
        auto it = miners->find(s.MinerId);
        out.push_back(order_miner_of(s.Space, it == miners->end() ? nullptr : &it->second));
    }
    return out;
}

// The order's locked shares with their miners; an empty list when either read fails.
std::vector<OrderMiner> answer_from_shares(db::Executor& ex, const std::string& order_key,
                                           const std::vector<models::MinerSpaceDistribute>& shares) {
    auto list = build_miner_list(ex, order_key, shares);
    if (!list) {
        log::error("order space: " + list.message(), {{"order_id", order_key}});
        return {};
    }
    return std::move(*list);
}

std::vector<OrderMiner> answer_from_plan(const std::vector<PlannedShare>& plan,
                                         const std::vector<models::MinerEntity>& miners) {
    std::map<int64_t, const models::MinerEntity*> by_id;
    for (const auto& m : miners) by_id.emplace(m.Id, &m);
    std::vector<OrderMiner> out;
    out.reserve(plan.size());
    for (const auto& share : plan) out.push_back(order_miner_of(std::to_string(share.space), by_id.at(share.miner_id)));
    return out;
}

std::vector<MinerCapacity> capacities_of(const std::vector<models::MinerEntity>& miners) {
    std::vector<MinerCapacity> out;
    out.reserve(miners.size());
    for (const auto& m : miners) out.push_back({m.Id, m.Weight, whole_number_or_zero(m.Space)});
    return out;
}

}  // namespace

OrderSpaceAllocator::OrderSpaceAllocator(db::Database& database) : database_(database) {}

OrderSpace OrderSpaceAllocator::GetOrderSpaceFun(int64_t orderId) {
    const std::string order_key = std::to_string(orderId);
    // An order that is already shared out answers from its rows without waiting for the allocation lock.
    auto shares = read_locked_shares(database_, order_key);
    if (!shares) {
        // Not knowing whether the order is shared out must not share it out a second time.
        log::error("order space: " + shares.message(), {{"order_id", order_key}});
        return {};
    }
    if (!shares->empty()) return OrderSpace{"", "", answer_from_shares(database_, order_key, *shares)};

    std::lock_guard lock(allocation_mutex_);
    return allocate(order_key);
}

OrderSpace OrderSpaceAllocator::allocate(const std::string& order_key) {
    OrderSpace out;
    // Every write of the allocation is one transaction: a failure rolls every share of this order back.
    auto done = database_.transaction([&](db::Executor& tx) { return allocate_in(tx, order_key, out); });
    if (!done) {
        log::error("order space: " + done.message(), {{"order_id", order_key}});
        out.OrderMiner.clear();
    }
    return out;
}

Status OrderSpaceAllocator::allocate_in(db::Executor& tx, const std::string& order_key, OrderSpace& out) {
    // Another call may have shared the order out while this one waited for the lock.
    auto shares = read_locked_shares(tx, order_key);
    if (!shares) return shares.error();
    if (!shares->empty()) {
        out.OrderMiner = answer_from_shares(tx, order_key, *shares);
        return {};
    }

    int64_t need = 0;
    if (auto order = read_selling_order(tx, order_key); order && *order) {
        out.BillId = (*order)->BillId;
        need = asset_amount_or_zero((*order)->MinerLockPstAmount);
    }
    if (auto memo = read_bill_memo(tx, out.BillId); memo && *memo) out.Memo = **memo;

    auto miners = read_active_miners(tx);
    if (!miners || miners->empty()) return {};
    // Unknown locked totals would make every miner look free: give nothing out.
    auto totals = read_locked_totals(tx);
    if (!totals) return totals.error();
    const auto sorted = sort_miners(capacities_of(*miners), *totals);
    const auto plan = plan_shares(sorted, need);
    log::info("order space allocation",
              {{"order_id", order_key}, {"bill_id", out.BillId}, {"need", std::to_string(need)},
               {"miners", std::to_string(sorted.size())}, {"shares", std::to_string(plan.size())}});
    for (const auto& share : plan) {
        if (auto st = insert_locked_share(tx, share.miner_id, order_key, out.BillId, share.space); !st) return st;
    }
    // The shares about to be committed, in the order written, are what a re-read would find: no other
    // writer can add shares to this order while the allocation lock is held. The caller clears them
    // when the commit fails.
    out.OrderMiner = answer_from_plan(plan, *miners);
    return {};
}

}  // namespace jox::storage
