#pragma once
// The account table as the account routes use it. Every statement sees live (not soft-deleted) rows only.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::account {

// One store per process (the account group's): its lock orders this process's registrations.
class AccountStore {
public:
    explicit AccountStore(db::Database& db) : db_(db) {}

    Result<int64_t> count_live();
    // Creates the account only while no live account exists; answers false when one does. The count
    // and the insert hold together even when several registrations arrive at once.
    Result<bool> create_sole_account(const std::string& username, const std::string& password_hash);
    // The live account with the name (the first by id when several).
    Result<models::AccountEntity> find_by_username(const std::string& username);
    Result<models::AccountEntity> find_by_id(int64_t id);
    Result<int64_t> soft_delete(int64_t id);
    Result<int64_t> set_password_by_id(int64_t id, const std::string& password_hash);
    Result<int64_t> set_password_by_username(const std::string& username, const std::string& password_hash);
    // The stored status (NULL reads as 0); "record not found" when no live account has the id.
    Result<int64_t> read_status(int64_t id);
    // Writes the status column, also when the new value is 0.
    Result<int64_t> set_status(int64_t id, int64_t status);
    // A page of accounts whose name contains `filter` (all when empty), and the count of all matches.
    Result<std::vector<models::AccountEntity>> page(const std::string& filter, std::string_view page_number,
                                                    std::string_view page_size);
    Result<int64_t> count_matching(const std::string& filter);

private:
    db::Database& db_;
    std::mutex registration_mutex_;  // registrations of this process, one at a time
};

}  // namespace jox::api::account
