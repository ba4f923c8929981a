#pragma once
// The statements of the pool settings over the pool's own rows: its asset row (miner_pool_asset) and
// its detail row (miner_pool_detail).
#include <cstdint>
#include <string>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::pool {

class PoolStore {
public:
    explicit PoolStore(db::Database& db) : db_(db) {}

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

private:
    db::Database& db_;
};

}  // namespace jox::api::pool
