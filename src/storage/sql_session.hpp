#pragma once
// Where the storage service's statements run: the process's database handle (db/database.hpp), whose
// pool, dialect and transactions the storage tables use.
#include "db/database.hpp"

namespace jox::storage {

// Start-up still names the handle through this step; the service takes the handle itself, so this goes
// once start-up passes db::DB() directly.
inline db::Database& sessions_from_database(db::Database& database) { return database; }

}  // namespace jox::storage
