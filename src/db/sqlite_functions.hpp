#pragma once
// SQL functions that this system adds to each SQLite connection: SQLite has no exact decimal type, so the
// aggregate decimal_sum(x) sums decimal texts with jox::Decimal inside the engine and answers the sum as
// text (NULL over no values). A text that is no decimal ends the statement with an error, as reading it
// into a Decimal would.
#include "frame/result.hpp"

namespace jox::db {

// `connection` is the connection's sqlite3 handle.
Status register_sqlite_functions(void* connection);

}  // namespace jox::db
