#include "db/table_lock.hpp"

#include <string>

namespace jox::db {

Status hold_off_writers(Executor& tx, std::string_view table) {
    const auto& d = tx.dialect();
    switch (d.engine()) {
        case Engine::sqlite: return {};  // the transaction began with the database's write lock
        case Engine::postgres: {
            auto locked = tx.exec("LOCK TABLE " + d.quote(table) + " IN SHARE ROW EXCLUSIVE MODE");
            if (!locked) return locked.error();
            return {};
        }
        case Engine::mysql: {
            // Locks every row and the gaps between them, so no other transaction inserts until this one ends.
            auto locked = tx.query("SELECT " + d.quote("id") + " FROM " + d.quote(table) + " FOR UPDATE");
            if (!locked) return locked.error();
            return {};
        }
    }
    return {};
}

}  // namespace jox::db
