#include "storage/order_space.hpp"

#include <soci/soci.h>

#include <map>
#include <string>

#include "frame/log.hpp"
#include "storage/space_plan.hpp"
#include "storage/storage_tables.hpp"

namespace jox::storage {

namespace {

OrderMiner order_miner_of(const LockedShare& share, const MinerRow* m) {
    OrderMiner out;
    out.Space = share.space;
    if (m == nullptr) return out;  // the miner was deleted: only the share's size is known
    out.Ipaddress = m->ipaddress;
    out.Token = m->token;
    out.Status = m->status;
    out.AccessKey = m->access_key;
    out.SecretKey = m->secret_key;
    out.Weight = m->weight;
    out.MinerType = m->miner_type;
    out.Bucket = m->bucket;
    out.Port = std::to_string(m->port);
    out.Address = m->address;
    out.IsPin = m->is_pin;
    out.PinSize = m->pin_size;
    out.ExpireOnWeek = m->expire_on_week;
    out.StakeAsset = m->stake_asset;
    out.PeerId = m->peer_id;
    out.Rpc = m->rpc;
    out.TokenKey = m->token_key;
    out.PellamId = m->pellam_id;
    return out;
}

// One record per locked share, in share order, with the live miner behind it.
Result<std::vector<OrderMiner>> build_miner_list(soci::session& sql, const std::string& order_key,
                                                 const std::vector<LockedShare>& shares) {
    auto miners = read_order_miners(sql, order_key);
    if (!miners) return miners.error();
    std::vector<OrderMiner> out;
    out.reserve(shares.size());
    for (const auto& s : shares) {
        auto it = miners->find(s.miner_id);
        out.push_back(order_miner_of(s, it == miners->end() ? nullptr : &it->second));
    }
    return out;
}

// The order's locked shares with their miners; an empty list when either read fails.
std::vector<OrderMiner> answer_from_shares(soci::session& sql, const std::string& order_key,
                                           const std::vector<LockedShare>& shares) {
    auto list = build_miner_list(sql, order_key, shares);
    if (!list) {
        log::error("order space: " + list.message(), {{"order_id", order_key}});
        return {};
    }
    return std::move(*list);
}

std::vector<OrderMiner> answer_from_plan(const std::vector<PlannedShare>& plan, const std::vector<MinerRow>& miners) {
    std::map<int64_t, const MinerRow*> by_id;
    for (const auto& m : miners) by_id.emplace(m.id, &m);
    std::vector<OrderMiner> out;
    out.reserve(plan.size());
    for (const auto& share : plan) {
        const LockedShare row{0, share.miner_id, "", std::to_string(share.space)};
        out.push_back(order_miner_of(row, by_id.at(share.miner_id)));
    }
    return out;
}

std::vector<MinerCapacity> capacities_of(const std::vector<MinerRow>& miners) {
    std::vector<MinerCapacity> out;
    out.reserve(miners.size());
    for (const auto& m : miners) out.push_back({m.id, m.weight, whole_number_or_zero(m.space)});
    return out;
}

}  // namespace

OrderSpaceAllocator::OrderSpaceAllocator(SessionFactory sessions) : sessions_(std::move(sessions)) {}

OrderSpace OrderSpaceAllocator::GetOrderSpaceFun(int64_t orderId) {
    const std::string order_key = std::to_string(orderId);
    auto sql = sessions_();
    if (!sql) {
        log::error("order space: no database session: " + sql.message(), {{"order_id", order_key}});
        return {};
    }
    // An order that is already shared out answers from its rows without waiting for the allocation lock.
    soci::session& session = **sql;
    auto shares = read_locked_shares(session, order_key);
    if (!shares) {
        // Not knowing whether the order is shared out must not share it out a second time.
        log::error("order space: " + shares.message(), {{"order_id", order_key}});
        return {};
    }
    if (!shares->empty()) return OrderSpace{"", "", answer_from_shares(session, order_key, *shares)};

    std::lock_guard lock(allocation_mutex_);
    return allocate(session, order_key);
}

OrderSpace OrderSpaceAllocator::allocate(soci::session& sql, const std::string& order_key) {
    OrderSpace out;
    Transaction txn(sql);
    if (auto st = txn.begin(); !st) {
        log::error("order space: " + st.message(), {{"order_id", order_key}});
        return out;
    }
    // Another call may have shared the order out while this one waited for the lock.
    auto shares = read_locked_shares(sql, order_key);
    if (!shares) {
        log::error("order space: " + shares.message(), {{"order_id", order_key}});
        return out;
    }
    if (!shares->empty()) return OrderSpace{"", "", answer_from_shares(sql, order_key, *shares)};

    int64_t need = 0;
    if (auto order = read_selling_order(sql, order_key); order && *order) {
        out.BillId = (*order)->bill_id;
        need = asset_amount_or_zero((*order)->miner_lock_pst_amount);
    }
    if (auto memo = read_bill_memo(sql, out.BillId); memo && *memo) out.Memo = **memo;

    auto miners = read_active_miners(sql);
    if (!miners || miners->empty()) return out;
    auto totals = read_locked_totals(sql);
    if (!totals) {
        // Unknown locked totals would make every miner look free: give nothing out.
        log::error("order space: " + totals.message(), {{"order_id", order_key}});
        return out;
    }
    const auto sorted = sort_miners(capacities_of(*miners), *totals);
    const auto plan = plan_shares(sorted, need);
    log::info("order space allocation",
              {{"order_id", order_key}, {"bill_id", out.BillId}, {"need", std::to_string(need)},
               {"miners", std::to_string(sorted.size())}, {"shares", std::to_string(plan.size())}});
    for (const auto& share : plan) {
        if (auto st = insert_locked_share(sql, share.miner_id, order_key, out.BillId, share.space); !st) {
            log::error("order space: " + st.message(), {{"order_id", order_key}});
            return out;  // the guard rolls every share of this order back
        }
    }
    if (auto st = txn.commit(); !st) {
        log::error("order space: " + st.message(), {{"order_id", order_key}});
        return out;
    }
    // The shares just committed, in the order written, are what a re-read would find: no other writer
    // can add shares to this order while the allocation lock is held.
    out.OrderMiner = answer_from_plan(plan, *miners);
    return out;
}

}  // namespace jox::storage
