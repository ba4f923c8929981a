#pragma once
// The second store: a plain SQL handle opened by the chain start-up on a SQLite file. Opening it makes no
// connection for SQLite (the file appears only at a first use); PostgreSQL handles are checked at once.
#include <memory>
#include <string>

#include "db/pool.hpp"
#include "frame/result.hpp"

namespace jox::db {

struct Db {
    std::string driver_name;
    std::string connection_text;  // may hold a password: never print it
    bool is_postgres = false;
    std::shared_ptr<SessionPool> handle;
};

struct DAL {
    Db db;
};

Result<Db> new_db(const std::string& driver, const std::string& info, int pool_size);
// new_db, and on failure one line "fail with db init:<driver>, <connection>, <pool size>, err:<error>" to the
// start-up file logger, the connection text shown only for SQLite (a path); the caller decides what follows.
Result<DAL> new_dal(const std::string& driver, const std::string& info, int pool_size);

}  // namespace jox::db
