#pragma once
// Reads and writes of the tables behind the storage service (miner_space_dis, miner_config,
// quv_selling_orders, quv_bill and quv_merkle) on the database layer's table types. Every statement binds
// its values and sees only rows that are not soft-deleted. Database errors come back as errors, never as
// empty results.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::storage {

// The order's locked shares (id, miner, bill and space), in id order.
Result<std::vector<models::MinerSpaceDistribute>> read_locked_shares(db::Executor& ex, const std::string& order_key);
// The bill, buyer and locked amount of the order's first selling-order row, if any.
Result<std::optional<models::FindSellingOrder>> read_selling_order(db::Executor& ex, const std::string& order_key);
// The memo of the first bill with this bill id, if any.
Result<std::optional<std::string>> read_bill_memo(db::Executor& ex, const std::string& bill_id);
// Miners with status "active" and is_delete 0, in id order.
Result<std::vector<models::MinerEntity>> read_active_miners(db::Executor& ex);
// Locked space per miner over all orders, in one grouped query; a text counts as the whole number it
// starts with ("7x" as 7, "1.5" as 1, "abc" as 0) on every engine.
Result<std::map<int64_t, int64_t>> read_locked_totals(db::Executor& ex);
// The live miners that hold shares of the order, by id.
Result<std::map<int64_t, models::MinerEntity>> read_order_miners(db::Executor& ex, const std::string& order_key);
// Writes one locked share.
Status insert_locked_share(db::Executor& ex, int64_t miner_id, const std::string& order_key, const std::string& bill_id,
                           int64_t space);
// Stores the row with new creation and update times; answers the row with its id and times set.
Result<models::MerkleEntity> insert_merkle_row(db::Executor& ex, models::MerkleEntity row);
// The newest row of the order's root in `state`, if any.
Result<std::optional<models::MerkleEntity>> read_merkle_row(db::Executor& ex, int64_t order_id,
                                                            const std::string& merkle_root, std::string_view state);
// Sets the row's state and fault.
Status set_merkle_state(db::Executor& ex, int64_t row_id, std::string_view state, std::string_view fault);

}  // namespace jox::storage
