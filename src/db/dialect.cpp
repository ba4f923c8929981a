#include "db/dialect.hpp"

#include <fmt/format.h>

namespace jox::db {

std::string_view engine_name(Engine engine) {
    switch (engine) {
        case Engine::Sqlite: return "sqlite3";
        case Engine::Postgres: return "postgres";
        case Engine::Mysql: return "mysql";
    }
    return "";
}

std::string Dialect::quote(std::string_view identifier) const {
    const char q = engine_ == Engine::Mysql ? '`' : '"';
    std::string out(1, q);
    for (char c : identifier) {
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

std::string Dialect::column_type(Kind kind, bool keyed) const {
    switch (engine_) {
        case Engine::Sqlite:
            switch (kind) {
                case Kind::Int64:
                case Kind::NullableInt64: return "BIGINT";
                case Kind::Double: return "REAL";
                case Kind::Bool: return "BOOLEAN";
                default: return "TEXT";  // texts, decimals and timestamps ("YYYY-MM-DD HH:MM:SS.ffffff")
            }
        case Engine::Postgres:
            switch (kind) {
                case Kind::Int64:
                case Kind::NullableInt64: return "BIGINT";
                case Kind::Double: return "DOUBLE PRECISION";
                case Kind::Bool: return "BOOLEAN";
                case Kind::Timestamp: return "TIMESTAMPTZ";
                default: return "TEXT";
            }
        case Engine::Mysql:
            switch (kind) {
                case Kind::Int64:
                case Kind::NullableInt64: return "BIGINT";
                case Kind::Double: return "DOUBLE";
                case Kind::Bool: return "TINYINT(1)";
                case Kind::Timestamp: return "DATETIME(6)";
                default: return keyed ? "VARCHAR(191)" : "LONGTEXT";
            }
    }
    return "TEXT";
}

std::string Dialect::primary_key_definition() const {
    switch (engine_) {
        case Engine::Sqlite: return "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT";
        case Engine::Postgres: return "\"id\" BIGSERIAL PRIMARY KEY";
        case Engine::Mysql: return "`id` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY";
    }
    return "";
}

std::string Dialect::table_options() const {
    return engine_ == Engine::Mysql ? " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci" : "";
}

std::string Dialect::select_expression(const std::string& quoted, Kind kind, bool is_primary_key) const {
    switch (engine_) {
        case Engine::Sqlite:
            // The rowid alias is typed INTEGER, which the driver reads as a 32-bit int.
            return is_primary_key ? fmt::format("CAST({} AS BIGINT)", quoted) : quoted;
        case Engine::Postgres:
            // ISO text in the session's zone, UTC: "2024-01-01 08:30:15.25+00".
            if (kind == Kind::Timestamp) return fmt::format("CAST({} AS TEXT)", quoted);
            if (kind == Kind::Bool) return fmt::format("CAST({} AS INTEGER)", quoted);
            return quoted;
        case Engine::Mysql:
            if (kind == Kind::Timestamp) return fmt::format("DATE_FORMAT({}, '%Y-%m-%d %H:%i:%s.%f')", quoted);
            return quoted;
    }
    return quoted;
}

std::string Dialect::limit_offset(int64_t offset, int64_t limit) const {
    const bool has_offset = offset > 0;
    const bool has_limit = limit >= 0;
    if (!has_offset && !has_limit) return {};
    switch (engine_) {
        case Engine::Mysql:
            if (!has_offset) return fmt::format(" LIMIT {}", limit);
            return fmt::format(" LIMIT {}, {}", offset, has_limit ? std::to_string(limit) : "18446744073709551615");
        case Engine::Postgres:
            return (has_limit ? fmt::format(" LIMIT {}", limit) : std::string()) +
                   (has_offset ? fmt::format(" OFFSET {}", offset) : std::string());
        case Engine::Sqlite:
            return fmt::format(" LIMIT {}", has_limit ? limit : -1) +
                   (has_offset ? fmt::format(" OFFSET {}", offset) : std::string());
    }
    return {};
}

std::string Dialect::seconds_text(const std::string& quoted) const {
    switch (engine_) {
        case Engine::Sqlite: return fmt::format("strftime('%Y-%m-%d %H:%M:%S', {})", quoted);
        case Engine::Postgres: return fmt::format("to_char({} AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')", quoted);
        case Engine::Mysql: return fmt::format("DATE_FORMAT({}, '%Y-%m-%d %H:%i:%s')", quoted);
    }
    return quoted;
}

std::string Dialect::binary_collation() const {
    switch (engine_) {
        case Engine::Sqlite: return "";
        case Engine::Postgres: return " COLLATE \"C\"";
        case Engine::Mysql: return " COLLATE utf8mb4_bin";
    }
    return "";
}

std::string Dialect::row_lock_suffix() const { return engine_ == Engine::Sqlite ? "" : " FOR UPDATE"; }

std::string Dialect::begin_statement() const {
    switch (engine_) {
        case Engine::Sqlite: return "BEGIN IMMEDIATE";
        case Engine::Postgres: return "BEGIN";
        case Engine::Mysql: return "START TRANSACTION";
    }
    return "BEGIN";
}

std::string Dialect::insert_if_absent_tail() const {
    // MySQL: a no-op update on a duplicate key reports 0 affected rows; unlike INSERT IGNORE it does not turn
    // other errors (a too long text) into warnings.
    switch (engine_) {
        case Engine::Sqlite:
        case Engine::Postgres: return " ON CONFLICT DO NOTHING";
        case Engine::Mysql: return " ON DUPLICATE KEY UPDATE `id` = `id`";
    }
    return "";
}

std::string Dialect::decimal_sum(const std::string& expression) const {
    switch (engine_) {
        case Engine::Sqlite: return fmt::format("decimal_sum({})", expression);
        case Engine::Postgres: return fmt::format("CAST({} AS TEXT)", decimal_sum_order(expression));
        case Engine::Mysql: return fmt::format("CAST({} AS CHAR)", decimal_sum_order(expression));
    }
    return expression;
}

std::string Dialect::decimal_sum_order(const std::string& expression) const {
    switch (engine_) {
        case Engine::Sqlite: return fmt::format("CAST(decimal_sum({}) AS REAL)", expression);
        case Engine::Postgres: return fmt::format("SUM(CAST(NULLIF({}, '') AS NUMERIC))", expression);
        case Engine::Mysql: return fmt::format("SUM(CAST(NULLIF({}, '') AS DECIMAL(65,30)))", expression);
    }
    return expression;
}

std::string Dialect::integer_of_digits(const std::string& quoted) const {
    switch (engine_) {
        case Engine::Sqlite:
            return fmt::format(
                "CASE WHEN length({0}) BETWEEN 1 AND 18 AND {0} NOT GLOB '*[^0-9]*' "
                "THEN CAST({0} AS INTEGER) END",
                quoted);
        case Engine::Postgres:
            return fmt::format("CASE WHEN {0} ~ '^[0-9]{{1,18}}$' THEN CAST({0} AS BIGINT) END", quoted);
        case Engine::Mysql:
            return fmt::format("CASE WHEN {0} REGEXP '^[0-9]{{1,18}}$' THEN CAST({0} AS SIGNED) END", quoted);
    }
    return quoted;
}

std::string Dialect::leading_integer(const std::string& expression) const {
    switch (engine_) {
        case Engine::Postgres:
            return fmt::format("COALESCE(CAST(substring({} from '^ *-?[0-9]{{1,18}}') AS BIGINT), 0)", expression);
        case Engine::Mysql: return fmt::format("CAST({} AS SIGNED)", expression);
        case Engine::Sqlite: break;
    }
    return fmt::format("CAST({} AS INTEGER)", expression);
}

std::string Dialect::integer_sum(const std::string& expression) const {
    const std::string sum = "SUM(" + expression + ")";
    switch (engine_) {
        case Engine::Postgres: return "CAST(" + sum + " AS BIGINT)";
        case Engine::Mysql: return "CAST(" + sum + " AS SIGNED)";
        case Engine::Sqlite: break;
    }
    return sum;
}

}  // namespace jox::db
