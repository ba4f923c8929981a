#pragma once
// The engine a database benchmark runs on: JOX_BENCH_ENGINE=sqlite (default), postgres or mysql; the
// server engines use the test servers named by JOX_TEST_POSTGRES and JOX_TEST_MYSQL.
#include <cstdlib>
#include <string>

#include "db/database.hpp"

namespace jox::bench {

inline db::Engine bench_engine() {
    const char* text = std::getenv("JOX_BENCH_ENGINE");
    const std::string name = text ? text : "";
    if (name == "postgres") return db::Engine::postgres;
    if (name == "mysql" || name == "mariadb") return db::Engine::mysql;
    return db::Engine::sqlite;
}

// Brings the planner's statistics (and on PostgreSQL the visibility map, which index-only scans need) up to
// date after a bulk fill, as the servers' background analysis would on a live database.
inline void analyze_after_fill(db::Database& db) {
    switch (db.dialect().engine()) {
        case db::Engine::sqlite: return;
        case db::Engine::postgres: {
            auto tables = db.query("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()", {});
            for (const auto& row : tables ? *tables : db::Rows{})
                (void)db.exec("VACUUM ANALYZE \"" + db::value_as_text(row.front()) + "\"", {});
            return;
        }
        case db::Engine::mysql: {
            auto tables = db.query("SHOW TABLES", {});
            for (const auto& row : tables ? *tables : db::Rows{})
                (void)db.exec("ANALYZE TABLE `" + db::value_as_text(row.front()) + "`", {});
            return;
        }
    }
}

inline const char* engine_name(db::Engine engine) {
    switch (engine) {
        case db::Engine::sqlite: return "SQLite";
        case db::Engine::postgres: return "PostgreSQL";
        case db::Engine::mysql: return "MariaDB";
    }
    return "?";
}

}  // namespace jox::bench
