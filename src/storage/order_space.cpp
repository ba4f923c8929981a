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
    out.space = space;
    if (m == nullptr) return out;  // the miner was deleted: only the share's size is known
    out.ipaddress = m->ipaddress;
    out.token = m->token;
    out.status = m->status;
    out.access_key = m->access_key;
    out.secret_key = m->secret_key;
    out.weight = m->weight;
    out.miner_type = m->miner_type;
    out.bucket = m->bucket;
    out.port = std::to_string(m->port);
    out.address = m->address;
    out.is_pin = m->is_pin;
    out.pin_size = m->pin_size;
    out.expire_on_week = m->expire_on_week;
    out.stake_asset = m->stake_asset;
    out.peer_id = m->peer_id;
    out.rpc = m->rpc;
    out.token_key = m->token_key;
    out.pellam_id = m->pellam_id;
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
        auto it = miners->find(s.miner_id);
        out.push_back(order_miner_of(s.space, it == miners->end() ? nullptr : &it->second));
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
    for (const auto& m : miners) by_id.emplace(m.id, &m);
    std::vector<OrderMiner> out;
    out.reserve(plan.size());
    for (const auto& share : plan) out.push_back(order_miner_of(std::to_string(share.space), by_id.at(share.miner_id)));
    return out;
}

std::vector<MinerCapacity> capacities_of(const std::vector<models::MinerEntity>& miners) {
    std::vector<MinerCapacity> out;
    out.reserve(miners.size());
    for (const auto& m : miners) out.push_back({m.id, m.weight, whole_number_or_zero(m.space)});
    return out;
}

}  // namespace

OrderSpaceAllocator::OrderSpaceAllocator(db::Database& database) : database_(database) {}

OrderSpace OrderSpaceAllocator::get_order_space_fun(int64_t order_id) {
    const std::string order_key = std::to_string(order_id);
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
        out.order_miner.clear();
    }
    return out;
}

Status OrderSpaceAllocator::allocate_in(db::Executor& tx, const std::string& order_key, OrderSpace& out) {
    // Another call may have shared the order out while this one waited for the lock.
    auto shares = read_locked_shares(tx, order_key);
    if (!shares) return shares.error();
    if (!shares->empty()) {
        out.order_miner = answer_from_shares(tx, order_key, *shares);
        return {};
    }

    int64_t need = 0;
    if (auto order = read_selling_order(tx, order_key); order && *order) {
        out.bill_id = (*order)->bill_id;
        need = asset_amount_or_zero((*order)->miner_lock_pst_amount);
    }
    if (auto memo = read_bill_memo(tx, out.bill_id); memo && *memo) out.memo = **memo;

    auto miners = read_active_miners(tx);
    if (!miners || miners->empty()) return {};
    // Unknown locked totals would make every miner look free: give nothing out.
    auto totals = read_locked_totals(tx);
    if (!totals) return totals.error();
    const auto sorted = sort_miners(capacities_of(*miners), *totals);
    const auto plan = plan_shares(sorted, need);
    log::info("order space allocation", {{"order_id", order_key},
                                         {"bill_id", out.bill_id},
                                         {"need", std::to_string(need)},
                                         {"miners", std::to_string(sorted.size())},
                                         {"shares", std::to_string(plan.size())}});
    for (const auto& share : plan) {
        if (auto st = insert_locked_share(tx, share.miner_id, order_key, out.bill_id, share.space); !st) return st;
    }
    // The shares about to be committed, in the order written, are what a re-read would find: no other
    // writer can add shares to this order while the allocation lock is held. The caller clears them
    // when the commit fails.
    out.order_miner = answer_from_plan(plan, *miners);
    return {};
}

}  // namespace jox::storage
