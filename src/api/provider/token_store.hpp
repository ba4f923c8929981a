#pragma once
// The rows the token operations write and list: quv_stake, quv_mint, quv_burn, the pool's row of
// quv_stake_marker, and the space figures behind the PST the pool can still offer.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"

namespace jox::api::provider {

inline constexpr std::string_view kStakeTypeStake = "stake";
inline constexpr std::string_view kStakeTypeClaim = "claim";

Status add_stake_row(db::Executor& ex, std::string asset, std::string transaction_id, std::string_view tr_type);
Status add_mint_row(db::Executor& ex, std::string asset, std::string transaction_id);
Status add_burn_row(db::Executor& ex, std::string asset, std::string transaction_id);

// The first kMaxPageSize rows by id (these lists take no page).
Result<std::vector<models::StakeEntity>> stake_rows_of_type(db::Executor& ex, std::string_view tr_type);
Result<std::vector<models::StakeMarkerEntity>> stake_maker_rows(db::Executor& ex);

// One page of a table in the database's order and the count of all its rows.
template <class Row>
struct TablePage {
    Result<int64_t> total = int64_t{0};
    Result<std::vector<Row>> rows = std::vector<Row>{};
};
TablePage<models::MintEntity> mint_page(db::Executor& ex, std::string_view page_number, std::string_view page_size);
TablePage<models::BurnEntity> burn_page(db::Executor& ex, std::string_view page_number, std::string_view page_size);

// The pool's own stake-maker row (eigenvalues "206401"); a not_found error when it is missing.
Result<models::StakeMarkerEntity> pool_stake_maker(db::Executor& ex);

// The changes of the pool's stake-maker row, one at a time: the interval check, the push and the row
// update run under `hold()`, so two requests at the same moment cannot both pass the check. The
// provider group holds the process's one.
class StakeMakerChanges {
public:
    std::unique_lock<std::mutex> hold() { return std::unique_lock(change_); }

private:
    std::mutex change_;
};
// Sets the pool's stake rate and its transaction on the pool's row, created when missing; `at` is the
// moment of the change (the row's updated_at).
Status save_pool_stake_rate(db::Executor& ex, int64_t rate, const std::string& transaction_id, db::Timestamp at);

// The figures of the PST the pool's free miner space still allows, each summed exactly.
struct SpaceFigures {
    Decimal total_space;  // space of the live miners (is_delete 0)
    Decimal matched;      // matched_amount over every bill
    Decimal unmatched;    // unmatched_amount over the active bills (bill_state 0)
};
Result<SpaceFigures> space_figures(db::Executor& ex);

}  // namespace jox::api::provider
