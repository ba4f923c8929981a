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
    if (name == "postgres") return db::Engine::Postgres;
    if (name == "mysql" || name == "mariadb") return db::Engine::Mysql;
    return db::Engine::Sqlite;
}

inline const char* engine_name(db::Engine engine) {
    switch (engine) {
        case db::Engine::Sqlite: return "SQLite";
        case db::Engine::Postgres: return "PostgreSQL";
        case db::Engine::Mysql: return "MariaDB";
    }
    return "?";
}

}  // namespace jox::bench
