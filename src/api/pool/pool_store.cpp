#include "api/pool/pool_store.hpp"

#include "db/query.hpp"

namespace jox::api::pool {

Result<models::MPAsset> PoolStore::first_asset() { return db::Query<models::MPAsset>(db_).first(); }

Result<int64_t> PoolStore::count_assets() { return db::Query<models::MPAsset>(db_).count(); }

Status PoolStore::create_asset(models::MPAsset& asset) { return db::create(db_, asset); }

Result<int64_t> PoolStore::set_asset_account(const std::string& mp_asset_id, const std::string& account) {
    return db::Query<models::MPAsset>(db_).where_eq("mp_asset_id", mp_asset_id).update_column("account", account);
}

Result<models::MPDetail> PoolStore::first_detail() { return db::Query<models::MPDetail>(db_).first(); }

Result<int64_t> PoolStore::count_details() { return db::Query<models::MPDetail>(db_).count(); }

Status PoolStore::create_detail(models::MPDetail& detail) { return db::create(db_, detail); }

}  // namespace jox::api::pool
