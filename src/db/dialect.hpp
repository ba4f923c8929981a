#pragma once
// What differs between SQLite, PostgreSQL and MySQL/MariaDB: identifier quoting, column types, paging,
// insert-if-absent, time formatting and text collation. Every identifier comes from program text.
#include <cstdint>
#include <string>
#include <string_view>

namespace jox::db {

enum class Engine { sqlite, postgres, mysql };

// Column kinds of the table types.
enum class Kind { text, int64, nullable_int64, float64, boolean, timestamp, decimal };

class Dialect {
public:
    explicit Dialect(Engine engine) : engine_(engine) {}
    Engine engine() const { return engine_; }

    // "name" (SQLite, PostgreSQL) or `name` (MySQL), the quote character doubled inside.
    std::string quote(std::string_view identifier) const;
    // SQL type of a column; `keyed` asks for a text type that a unique index can cover.
    std::string column_type(Kind kind, bool keyed) const;
    // Definition of the auto-increment primary key column "id".
    std::string primary_key_definition() const;
    // Table options after the closing parenthesis of CREATE TABLE.
    std::string table_options() const;
    // Expression that reads a column in the form the row mapper expects (texts for timestamps, integers for
    // booleans), from a quoted column name.
    std::string select_expression(const std::string& quoted, Kind kind, bool is_primary_key) const;
    // " LIMIT ... OFFSET ..." for an offset and a limit where -1 means none; empty when both are none.
    std::string limit_offset(int64_t offset, int64_t limit) const;
    // The creation time as "YYYY-MM-DD HH:MM:SS" text in UTC, from a quoted column; the same text whatever
    // the session's time zone or locale, so that an index may hold it where indexes hold expressions.
    std::string seconds_text(const std::string& quoted) const;
    // Suffix that makes a text comparison or ordering byte-wise on every engine.
    std::string binary_collation() const;
    // Suffix of a SELECT that locks the rows it reads until the transaction ends; empty on SQLite, whose
    // transactions (begin_statement) already hold the database's write lock.
    std::string row_lock_suffix() const;
    // Statement that opens a transaction holding the write lock early enough to avoid upgrade deadlocks.
    std::string begin_statement() const;

    // The tail after VALUES (...) of an INSERT that skips a row conflicting with a unique key.
    std::string insert_if_absent_tail() const;

    // Aggregate: the exact sum of a column (or expression) of decimal texts, read back as decimal text.
    // NULL and empty texts add nothing; no rows gives NULL. SQLite sums with the session's own function
    // decimal_sum (see register_sqlite_functions), PostgreSQL in NUMERIC, MySQL in DECIMAL(65,30), whose 30
    // digits after the point hold the amounts this system writes (a payout carries about 25).
    std::string decimal_sum(const std::string& expression) const;
    // The same sum as a value that orders as the sum does (for ORDER BY; SQLite orders by the double).
    std::string decimal_sum_order(const std::string& expression) const;
    // A decimal text as a value that orders as the number does (for ORDER BY of a sum read as text).
    std::string decimal_order(const std::string& expression) const;
    // The integer that a text of 1 to 18 decimal digits spells; NULL for any other text.
    std::string integer_of_digits(const std::string& quoted) const;
    // The membership test "key IN (subquery)" of a read grouped by `key`. PostgreSQL gathers the subquery's
    // values once and looks each up in an index on the key, so the rows come in the key's order: the plain
    // form became a join whose rows come unordered, with an open aggregate for every group at once (twice
    // the time for exact sums over thousands of groups), and as a filter it still tested every row. The same
    // rows: a WHERE drops NULL as it drops false. The other engines plan the plain form better.
    std::string grouped_membership_filter(const std::string& key, const std::string& subquery) const;
    // The integer a text starts with (blanks and a '-' allowed before the digits), 0 when it starts with
    // none: SQLite's integer cast reads a text so, the other engines are made to.
    std::string leading_integer(const std::string& expression) const;
    // Aggregate: the sum of an integer expression as a 64-bit integer.
    std::string integer_sum(const std::string& expression) const;

    // Whether an index may hold expressions. MySQL indexes none, and of the texts only those of bounded
    // length: a column that an index holds is declared a keyed text.
    bool indexes_expressions() const;
    // An expression as one entry of an index's list: PostgreSQL wants it in parentheses of its own.
    std::string index_expression(const std::string& expression) const;

private:
    Engine engine_;
};

// The engine's own name in messages.
std::string_view engine_name(Engine engine);

}  // namespace jox::db
