#pragma once
// The statements of the miner registry over miner_config and the tables its lists read (order-space
// shares, selling orders, payouts). Every read takes the miners with is_delete 0 unless it says so.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::api::manage {

// One store per process (the manage group's): its lock orders this process's registrations.
class MinerStore {
public:
    explicit MinerStore(db::Database& db) : db_(db) {}

    // Inserts the object-storage miner unless a live one has the same address, access key, secret key
    // and bucket (then false); the test and the insert are one step.
    Result<bool> add_storage_miner(models::MinerEntity& miner);
    // Inserts the peer-to-peer miner unless a live one has the same peer_id and pellam_id (then false),
    // together with `award` for it, unless a miner of that peer_id was awarded before: then that award
    // moves to the new row. One transaction.
    Result<bool> add_peer_miner(models::MinerEntity& miner, profit::Payout award);

    // Marks the miners removed ("inactive", is_delete 1); answers the number of rows changed.
    Result<int64_t> remove_by_id(int64_t id);
    Result<int64_t> remove_by_peer_id(const std::string& peer_id);

    // One page of live miners, newest id first, and their number.
    Result<std::vector<models::MinerEntity>> miner_page(std::string_view page_number, std::string_view page_size);
    Result<int64_t> count_miners();
    // The first live miner of a peer id.
    Result<models::MinerEntity> find_by_peer_id(const std::string& peer_id);

    // The locked shares of the miners, newest created_at first.
    Result<std::vector<models::MinerSpaceDistribute>> locked_shares(const std::vector<int64_t>& miner_ids);
    // The selling orders with these order ids.
    Result<std::vector<models::FindSellingOrder>> selling_orders(const std::vector<std::string>& order_ids);
    // The exact payout sums per miner id, and per order id (miners or orders without payouts absent).
    Result<std::map<int64_t, Decimal>> payout_sums_by_miner(const std::vector<int64_t>& miner_ids);
    Result<std::map<int64_t, Decimal>> payout_sums_by_order(const std::vector<int64_t>& order_ids);
    // One page of a miner's payouts in id order, their number and their exact sum.
    Result<std::vector<profit::Payout>> payout_page(int64_t miner_id, std::string_view page_number,
                                                    std::string_view page_size);
    Result<int64_t> count_payouts(int64_t miner_id);
    Result<Decimal> sum_payouts(int64_t miner_id);

    // The daemon id of the last selling-order row of an order; empty when there is none.
    Result<std::string> last_zov_id(const std::string& order_id);

    // Statements this store ran for lists (measurement).
    int64_t list_statements() const { return list_statements_.load(); }

private:
    db::Database& db_;
    // Registrations test for a duplicate and insert as one step: no unique key can hold the secret key
    // (a duplicate-key error would quote it), so this lock orders them.
    std::mutex registration_lock_;
    std::atomic<int64_t> list_statements_{0};
};

}  // namespace jox::api::manage
