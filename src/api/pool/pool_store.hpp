#pragma once
// The statements of the pool group: the pool settings over the pool's own rows (its asset row
// miner_pool_asset and its detail row miner_pool_detail), and the dashboard's reads over the miners, bills,
// selling orders, challenge answers, arbitrations, incomes and payouts.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::pool {

// Row counts per value of a grouped column, the value as text.
using CountsByKey = std::map<std::string, int64_t>;
// A ranking's rows: (id, exact sum), largest first, ties by id.
using RankedSums = std::vector<std::pair<int64_t, Decimal>>;

// The live miners (is_delete 0): their number and how many are active and inactive.
struct MinerTally {
    int64_t live = 0;
    int64_t active = 0;
    int64_t inactive = 0;
};

// The bills' figures of one pass; a sum that is no number reads as 0.
struct BillSums {
    int64_t count = 0;  // active bills and withdrawn bills that sold any space
    Decimal matched;    // over all bills
    Decimal unmatched;  // over active bills
    Decimal dividends;
};

class PoolStore {
public:
    explicit PoolStore(db::Executor& db) : db_(db) {}

    // The first asset row; a not_found error when there is none.
    Result<models::MPAsset> first_asset();
    Result<int64_t> count_assets();
    Status create_asset(models::MPAsset& asset);
    // Writes the account of the asset rows with the asset id.
    Result<int64_t> set_asset_account(const std::string& mp_asset_id, const std::string& account);

    // The first detail row; a not_found error when there is none.
    Result<models::MPDetail> first_detail();
    Result<int64_t> count_details();
    Status create_detail(models::MPDetail& detail);

    // ---- The dashboard's reads; a failed read answers the engine's error.
    // The first asset row with the asset id; a not_found error when there is none.
    Result<models::MPAsset> asset_by_id(const std::string& mp_asset_id);
    Result<models::ChainInfo> first_chain_info();

    Result<MinerTally> live_miner_tally();
    Result<Decimal> live_miner_space();
    // The rows of the miners with these ids (the dashboard's columns only).
    Result<std::vector<models::MinerEntity>> miners_by_ids(const std::set<int64_t>& ids);
    Result<models::MinerEntity> miner_by_id(int64_t id);

    // All four bill figures in one pass; an error when any sum fails.
    Result<BillSums> bill_sums();
    // The same figures one at a time, so that a text that is no number fails only its own sum.
    Result<int64_t> bill_count();
    Result<Decimal> matched_space_sum();
    Result<Decimal> unmatched_space_sum();
    Result<Decimal> bill_dividend_sum();
    // The bill whose expiry text lies strictly between the two texts, the nearest first (then by id);
    // none is an empty list.
    Result<std::vector<models::BillEntity>> bill_nearest_to_expiry(const std::string& after, const std::string& before);
    // The first share of a bill by id; a not_found error when there is none.
    Result<models::MinerSpaceDistribute> first_share_of_bill(const std::string& bill_id);

    Result<CountsByKey> selling_orders_per_state();
    // Created strictly between the two times.
    Result<CountsByKey> selling_orders_per_state_between(const db::Timestamp& from, const db::Timestamp& to);

    Result<CountsByKey> challenge_answers_per_state();
    // The newest answer by created_at, the lowest id among equal times; none is an empty list.
    Result<std::vector<models::ChallengeRespEntity>> newest_challenge_answer();
    // The number of distinct (order, reply hash) pairs among the arbitrations in the state.
    Result<int64_t> distinct_arbitrations(const std::string& state);

    // The exact income sums of the two types, in their order; a type without incomes, or a sum that is no
    // number, reads as 0.
    Result<std::pair<Decimal, Decimal>> income_sums_of_types(const std::string& first, const std::string& second);
    // The `limit` delivering selling orders (state `delivering`) with the largest income sums, each summed
    // over the incomes of the order's id read as an integer: (order id as text, sum; 0 when no number).
    Result<std::vector<std::pair<std::string, Decimal>>> top_order_incomes(int64_t delivering, int64_t limit);
    // The live miners with the largest sums of locked space and of payouts: at most `limit` each.
    Result<RankedSums> top_locked_space(int64_t limit);
    Result<RankedSums> top_payouts(int64_t limit);

private:
    db::Executor& db_;
};

}  // namespace jox::api::pool
