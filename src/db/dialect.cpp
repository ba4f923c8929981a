/*
 * Builds the SQL fragments that differ between engines. The methods that vary by engine branch on
 * the one stored engine and return text; nothing here runs a statement, and the arguments are
 * pasted in as given, except that quote() doubles quote characters. Fragments meant to follow
 * other SQL start with a space, so callers append them directly. The decimal methods nest: the
 * exact sum wraps the orderable sum, which wraps the conversion of a single text, except on
 * SQLite. Returns after a switch serve only an engine value outside the enum.
 */
#include "db/dialect.hpp"

#include <fmt/format.h>

namespace jox::db {

std::string_view engine_name(Engine engine) {
    switch (engine) {
        case Engine::sqlite: return "sqlite3";
        case Engine::postgres: return "postgres";
        case Engine::mysql: return "mysql";
    }
    return "";
}

// Doubling keeps an embedded quote character inside the name: a"b becomes "a""b" on SQLite and
// PostgreSQL, but `a"b` on MySQL, where only the backtick is doubled.
std::string Dialect::quote(std::string_view identifier) const {
    const char q = engine_ == Engine::mysql ? '`' : '"';
    std::string out(1, q);
    for (char c : identifier) {
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

// `keyed` changes the answer only for MySQL's text and decimal columns. The migration compares
// these types by family with those the database reports, so a new type name must also be known to
// family_of_type().
std::string Dialect::column_type(Kind kind, bool keyed) const {
    switch (engine_) {
        case Engine::sqlite:
            switch (kind) {
                case Kind::int64:
                case Kind::nullable_int64: return "BIGINT";
                case Kind::float64: return "REAL";
                case Kind::boolean: return "BOOLEAN";
                default: return "TEXT";  // texts, decimals and timestamps ("YYYY-MM-DD HH:MM:SS.ffffff")
            }
        case Engine::postgres:
            switch (kind) {
                case Kind::int64:
                case Kind::nullable_int64: return "BIGINT";
                case Kind::float64: return "DOUBLE PRECISION";
                case Kind::boolean: return "BOOLEAN";
                case Kind::timestamp: return "TIMESTAMPTZ";
                default: return "TEXT";
            }
        case Engine::mysql:
            switch (kind) {
                case Kind::int64:
                case Kind::nullable_int64: return "BIGINT";
                case Kind::float64: return "DOUBLE";
                case Kind::boolean: return "TINYINT(1)";
                case Kind::timestamp: return "DATETIME(6)";
                // 191 characters of up to four bytes in utf8mb4 take 764 bytes, which fits
                // InnoDB's 767-byte key limit for its older row formats; LONGTEXT cannot be
                // indexed without a prefix length.
                default: return keyed ? "VARCHAR(191)" : "LONGTEXT";
            }
    }
    return "TEXT";
}

std::string Dialect::primary_key_definition() const {
    switch (engine_) {
        // SQLite makes a column the alias of the rowid only when its type is exactly INTEGER, so
        // BIGINT would not do here. AUTOINCREMENT also keeps the ids of deleted rows from being
        // reused.
        case Engine::sqlite: return "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT";
        case Engine::postgres: return "\"id\" BIGSERIAL PRIMARY KEY";
        case Engine::mysql: return "`id` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY";
    }
    return "";
}

std::string Dialect::table_options() const {
    return engine_ == Engine::mysql ? " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci" : "";
}

std::string Dialect::select_expression(const std::string& quoted, Kind kind, bool is_primary_key) const {
    switch (engine_) {
        case Engine::sqlite:
            // The rowid alias is typed INTEGER, which the driver reads as a 32-bit int.
            return is_primary_key ? fmt::format("CAST({} AS BIGINT)", quoted) : quoted;
        case Engine::postgres:
            // ISO text in the session's zone, UTC: "2024-01-01 08:30:15.25+00".
            if (kind == Kind::timestamp) return fmt::format("CAST({} AS TEXT)", quoted);
            // Gives 1 or 0, the same integers that the other two engines store for a boolean.
            if (kind == Kind::boolean) return fmt::format("CAST({} AS INTEGER)", quoted);
            return quoted;
        case Engine::mysql:
            if (kind == Kind::timestamp) return fmt::format("DATE_FORMAT({}, '%Y-%m-%d %H:%i:%s.%f')", quoted);
            return quoted;
    }
    return quoted;
}

// An offset of 0 or less counts as none, but a limit of 0 is a real limit that yields no rows.
// Offset 20 with limit 10 gives " LIMIT 20, 10" on MySQL and " LIMIT 10 OFFSET 20" on the others.
std::string Dialect::limit_offset(int64_t offset, int64_t limit) const {
    const bool has_offset = offset > 0;
    const bool has_limit = limit >= 0;
    if (!has_offset && !has_limit) return {};
    switch (engine_) {
        case Engine::mysql:
            if (!has_offset) return fmt::format(" LIMIT {}", limit);
            // MySQL has no offset without a limit, so the largest unsigned 64-bit number stands
            // for "no limit".
            return fmt::format(" LIMIT {}, {}", offset, has_limit ? std::to_string(limit) : "18446744073709551615");
        case Engine::postgres:
            return (has_limit ? fmt::format(" LIMIT {}", limit) : std::string()) +
                   (has_offset ? fmt::format(" OFFSET {}", offset) : std::string());
        case Engine::sqlite:
            // SQLite accepts OFFSET only after LIMIT, and a negative limit means no bound: offset
            // 20 alone gives " LIMIT -1 OFFSET 20".
            return fmt::format(" LIMIT {}", has_limit ? limit : -1) +
                   (has_offset ? fmt::format(" OFFSET {}", offset) : std::string());
    }
    return {};
}

namespace {

// PostgreSQL's own time formatting depends on session settings and may not be indexed; the fields of the
// time in UTC, each zero-padded, spell the same text and may (creation times have four-digit years).
std::string postgres_seconds_text(const std::string& quoted) {
    // Turns the zoned time into a plain UTC time, so the fields extracted from it do not depend on
    // the session's zone.
    const std::string utc = fmt::format("({} AT TIME ZONE 'UTC')", quoted);
    const auto field = [&](std::string_view name, int width) {
        const std::string value = fmt::format("EXTRACT({} FROM {})", name, utc);
        // EXTRACT gives seconds with their fraction, and a cast to INTEGER rounds: 59.7 would
        // become 60 without FLOOR. The integer then becomes text and is padded, 5 to '05'. lpad
        // also cuts a text longer than the width.
        return fmt::format("lpad(CAST(CAST({} AS INTEGER) AS TEXT), {}, '0')",
                           name == "SECOND" ? "FLOOR(" + value + ")" : value, width);
    };
    return fmt::format("{} || '-' || {} || '-' || {} || ' ' || {} || ':' || {} || ':' || {}", field("YEAR", 4),
                       field("MONTH", 2), field("DAY", 2), field("HOUR", 2), field("MINUTE", 2), field("SECOND", 2));
}

}  // namespace

std::string Dialect::seconds_text(const std::string& quoted) const {
    switch (engine_) {
        case Engine::sqlite: return fmt::format("strftime('%Y-%m-%d %H:%M:%S', {})", quoted);
        case Engine::postgres: return postgres_seconds_text(quoted);
        // The explicit locale keeps the result independent of the session's lc_time_names, which
        // DATE_FORMAT would otherwise consult.
        case Engine::mysql: return fmt::format("DATE_FORMAT({}, '%Y-%m-%d %H:%i:%s', 'en_US')", quoted);
    }
    return quoted;
}

std::string Dialect::binary_collation() const {
    switch (engine_) {
        // SQLite's default collation, BINARY, already compares bytes, so no suffix is needed.
        case Engine::sqlite: return "";
        case Engine::postgres: return " COLLATE \"C\"";
        case Engine::mysql: return " COLLATE utf8mb4_bin";
    }
    return "";
}

bool Dialect::indexes_expressions() const { return engine_ != Engine::mysql; }

std::string Dialect::index_expression(const std::string& expression) const {
    return engine_ == Engine::postgres ? "(" + expression + ")" : expression;
}

std::string Dialect::row_lock_suffix() const { return engine_ == Engine::sqlite ? "" : " FOR UPDATE"; }

std::string Dialect::begin_statement() const {
    switch (engine_) {
        // A plain BEGIN would take the write lock only at the first write; two transactions that
        // had both read by then could not both upgrade.
        case Engine::sqlite: return "BEGIN IMMEDIATE";
        case Engine::postgres: return "BEGIN";
        case Engine::mysql: return "START TRANSACTION";
    }
    return "BEGIN";
}

std::string Dialect::insert_if_absent_tail() const {
    // MySQL: a no-op update on a duplicate key reports 0 affected rows; unlike INSERT IGNORE it does not turn
    // other errors (a too long text) into warnings.
    switch (engine_) {
        case Engine::sqlite:
        // Without a conflict target this covers every unique constraint of the table, not just one
        // key.
        case Engine::postgres: return " ON CONFLICT DO NOTHING";
        case Engine::mysql: return " ON DUPLICATE KEY UPDATE `id` = `id`";
    }
    return "";
}

std::string Dialect::decimal_sum(const std::string& expression) const {
    switch (engine_) {
        case Engine::sqlite: return fmt::format("decimal_sum({})", expression);
        // For a column x this expands to CAST(SUM(CAST(NULLIF(x, '') AS NUMERIC)) AS TEXT): the
        // sum is made in NUMERIC and only the result becomes text.
        case Engine::postgres: return fmt::format("CAST({} AS TEXT)", decimal_sum_order(expression));
        case Engine::mysql: return fmt::format("CAST({} AS CHAR)", decimal_sum_order(expression));
    }
    return expression;
}

std::string Dialect::decimal_sum_order(const std::string& expression) const {
    switch (engine_) {
        // The sum itself is exact and only its result becomes a double, so sums that differ beyond
        // a double's precision may order as equal.
        case Engine::sqlite: return fmt::format("CAST(decimal_sum({}) AS REAL)", expression);
        case Engine::postgres:
        case Engine::mysql: return fmt::format("SUM({})", decimal_order(expression));
    }
    return expression;
}

std::string Dialect::decimal_order(const std::string& expression) const {
    switch (engine_) {
        case Engine::sqlite: return fmt::format("CAST({} AS REAL)", expression);
        // PostgreSQL refuses to cast an empty text to NUMERIC and would fail the whole query;
        // NULLIF makes it NULL, which SUM skips.
        case Engine::postgres: return fmt::format("CAST(NULLIF({}, '') AS NUMERIC)", expression);
        case Engine::mysql: return fmt::format("CAST(NULLIF({}, '') AS DECIMAL(65,30))", expression);
    }
    return expression;
}

// Eighteen digits fit a signed 64-bit integer, so the cast cannot overflow. The CASE tests the
// text before casting: '007' gives 7, while '', '-5', '12a' and a text of 19 digits give NULL, as
// does NULL itself.
std::string Dialect::integer_of_digits(const std::string& quoted) const {
    switch (engine_) {
        case Engine::sqlite:
            // The GLOB pattern matches a text with at least one character outside 0-9, so NOT GLOB
            // leaves digits only.
            return fmt::format(
                "CASE WHEN length({0}) BETWEEN 1 AND 18 AND {0} NOT GLOB '*[^0-9]*' "
                "THEN CAST({0} AS INTEGER) END",
                quoted);
        case Engine::postgres:  // digits only: nothing left once they are trimmed (cheaper than a pattern)
            return fmt::format(
                "CASE WHEN length({0}) BETWEEN 1 AND 18 AND ltrim({0}, '0123456789') = '' "
                "THEN CAST({0} AS BIGINT) END",
                quoted);
        case Engine::mysql:
            // No character outside the digits ("$" of a pattern would also match before a final newline).
            return fmt::format(
                "CASE WHEN CHAR_LENGTH({0}) BETWEEN 1 AND 18 AND {0} NOT REGEXP '[^0-9]' "
                "THEN CAST({0} AS SIGNED) END",
                quoted);
    }
    return quoted;
}

std::string Dialect::grouped_membership_filter(const std::string& key, const std::string& subquery) const {
    if (engine_ == Engine::postgres) return fmt::format("{} = ANY (ARRAY({}))", key, subquery);
    return fmt::format("{} IN ({})", key, subquery);
}

std::string Dialect::leading_integer(const std::string& expression) const {
    switch (engine_) {
        case Engine::postgres:
            // The doubled braces are fmt's escape for {1,18} in the pattern. ' -7x' gives -7;
            // 'abc' matches nothing, so substring gives NULL and COALESCE turns it into 0. Of a
            // longer run only the first 18 digits are read, which keeps the cast in range.
            return fmt::format("COALESCE(CAST(substring({} from '^ *-?[0-9]{{1,18}}') AS BIGINT), 0)", expression);
        case Engine::mysql: return fmt::format("CAST({} AS SIGNED)", expression);
        case Engine::sqlite: break;
    }
    return fmt::format("CAST({} AS INTEGER)", expression);
}

// PostgreSQL sums BIGINT as NUMERIC and MySQL sums integers as DECIMAL, so both are cast back to
// 64 bits; SQLite's integer sum already is one. A sum over no rows stays NULL.
std::string Dialect::integer_sum(const std::string& expression) const {
    const std::string sum = "SUM(" + expression + ")";
    switch (engine_) {
        case Engine::postgres: return "CAST(" + sum + " AS BIGINT)";
        case Engine::mysql: return "CAST(" + sum + " AS SIGNED)";
        case Engine::sqlite: break;
    }
    return sum;
}

}  // namespace jox::db
