#pragma once
// Holding other writers of a table off until the current transaction ends, on every engine: a count
// and an insert made under it are one step for concurrent transactions.
#include <string_view>

#include "db/database.hpp"
#include "frame/result.hpp"

namespace jox::db {

// Call inside a transaction begun with the dialect's write-transaction statement.
Status hold_off_writers(Executor& tx, std::string_view table);

}  // namespace jox::db
