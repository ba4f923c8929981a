/*
 * Brings the database's tables up to the schemas the program declares. migrate_all() runs the
 * steps in order; for each, migrate_table() reads the columns present, creates the table or adds
 * and changes columns, then creates the missing indexes, and the step's own index hook follows.
 * What is present is read from the engine's catalog, so a repeated run creates only what is
 * absent. Nothing is dropped: columns and indexes unknown to a schema stay. The first failing
 * statement ends the run with its error.
 */
#include "db/migrate.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace jox::db {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Families that a column type belongs to; a kind change is a family change.
enum class Family { text, integer, real, boolean, time, unknown };

// Decimals land in the text family through the default, since every engine stores them in text
// columns.
Family family_of_kind(Kind k) {
    switch (k) {
        case Kind::int64:
        case Kind::nullable_int64: return Family::integer;
        case Kind::float64: return Family::real;
        case Kind::boolean: return Family::boolean;
        case Kind::timestamp: return Family::time;
        default: return Family::text;
    }
}

// Matches by substring, so the order counts: "tinyint(1)" also contains "int" and must be tested
// as a boolean first. A type that matches nothing, such as "numeric" or an empty one, is unknown,
// and migrate_table() does not change a column on that ground.
Family family_of_type(std::string type) {
    type = lower(type);
    auto has = [&](std::string_view w) { return type.find(w) != std::string::npos; };
    if (has("tinyint") || has("bool")) return Family::boolean;
    if (has("int") || has("serial")) return Family::integer;
    if (has("double") || has("real") || has("float")) return Family::real;
    if (has("timestamp") || has("datetime")) return Family::time;
    if (has("char") || has("text")) return Family::text;
    return Family::unknown;
}

// A text column that an index now covers, still of MySQL's unbounded text type (which no index takes).
bool needs_bounded_text(const Dialect& d, const ColumnSchema& c, const std::string& present_type) {
    // "longtext" and "varchar(191)" are one family, so the family comparison would miss this
    // change. Once the column is VARCHAR the test is false, and later runs leave it alone.
    return d.engine() == Engine::mysql && c.keyed && lower(present_type).find("text") != std::string::npos;
}

std::string column_definition(const Dialect& d, const ColumnSchema& c) {
    // The key's definition is fixed by the dialect, including the name "id"; the schema's name,
    // kind and default are not used for it.
    if (c.primary_key) return d.primary_key_definition();
    std::string def = d.quote(c.name) + " " + d.column_type(c.kind, c.keyed);
    // The default is pasted in as SQL, so a text default must carry its own quotes.
    if (!c.default_value.empty()) def += " DEFAULT " + c.default_value;
    return def;
}

// A unique key over a and b of table Users is named uk_users_a_b. ensure_indexes() recognises an
// index by this name alone, so another naming scheme would build every index a second time beside
// the old one.
std::string index_name(const TableSchema& s, const std::vector<std::string>& columns, bool unique) {
    std::string name = (unique ? "uk_" : "idx_") + lower(s.name);
    for (const auto& c : columns) name += "_" + c;
    return name;
}

Status create_table(Executor& ex, const TableSchema& s) {
    const Dialect& d = ex.dialect();
    std::string defs;
    for (const auto& c : s.columns) defs += (defs.empty() ? "" : ", ") + column_definition(d, c);
    auto done = ex.exec(fmt::format("CREATE TABLE {} ({}){}", d.quote(s.name), defs, d.table_options()));
    if (!done) return done.error();
    return {};
}

// Rows already in the table get the column's default, or NULL without one; the definition of an
// ordinary column has no NOT NULL, so adding it to a filled table works.
Status add_column(Executor& ex, const TableSchema& s, const ColumnSchema& c) {
    const Dialect& d = ex.dialect();
    auto done = ex.exec(fmt::format("ALTER TABLE {} ADD COLUMN {}", d.quote(s.name), column_definition(d, c)));
    if (!done) return done.error();
    return {};
}

// Converts the column in place. A value that the engine cannot convert to the new type may make
// the statement fail, and the migration stops there.
Status change_column(Executor& ex, const TableSchema& s, const ColumnSchema& c) {
    const Dialect& d = ex.dialect();
    std::string type = d.column_type(c.kind, c.keyed);
    std::string sql;
    if (d.engine() == Engine::postgres) {
        // PostgreSQL converts by itself only where an assignment cast exists, which text to BIGINT
        // lacks; the USING clause spells the cast out. Only the type changes, not the default.
        sql = fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {} USING CAST({} AS {})", d.quote(s.name),
                          d.quote(c.name), type, d.quote(c.name), type);
    } else if (d.engine() == Engine::mysql) {
        // MODIFY replaces the whole column definition, so the default has to be repeated or it
        // would be lost.
        sql = fmt::format("ALTER TABLE {} MODIFY COLUMN {}", d.quote(s.name), column_definition(d, c));
    } else {
        return {};  // SQLite columns hold values of any type; a rebuild would risk the rows for nothing
    }
    auto done = ex.exec(sql);
    if (!done) return done.error();
    return {};
}

// Keeps the columns in the given order, which decides the prefixes the index can serve. A unique
// index fails on a table that already holds duplicates, and that error is passed up.
Status create_index(Executor& ex, const TableSchema& s, const std::vector<std::string>& columns, bool unique) {
    const Dialect& d = ex.dialect();
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + d.quote(c);
    auto done = ex.exec(fmt::format("CREATE {}INDEX {} ON {} ({})", unique ? "UNIQUE " : "",
                                    d.quote(index_name(s, columns, unique)), d.quote(s.name), list));
    if (!done) return done.error();
    return {};
}

Status ensure_indexes(Executor& ex, const TableSchema& s) {
    auto present = existing_indexes(ex, s.name);
    if (!present) return present.error();
    // Both sides are lowercase: existing_indexes() lowers what the catalog reports, and
    // index_name() keeps the case of column names.
    auto missing = [&](const std::string& name) {
        return std::find(present->begin(), present->end(), lower(name)) == present->end();
    };
    for (const auto& key : s.unique_keys) {
        if (!missing(index_name(s, key, true))) continue;
        if (auto st = create_index(ex, s, key, true); !st) return st;
    }
    for (const auto& key : s.indexes) {
        if (!missing(index_name(s, key, false))) continue;
        if (auto st = create_index(ex, s, key, false); !st) return st;
    }
    return {};
}

}  // namespace

// Answers name and type pairs. A table that does not exist gives an empty list rather than an
// error, which is how migrate_table() knows it has to create it.
Result<std::vector<std::pair<std::string, std::string>>> existing_columns(Executor& ex, std::string_view table) {
    // Starts as an error, so an engine without a case below fails instead of passing for a missing
    // table.
    Result<Rows> rows = make_error("");
    switch (ex.dialect().engine()) {
        case Engine::sqlite:
            rows = ex.query("SELECT name, type FROM pragma_table_info(?)", {std::string(table)});
            break;
        case Engine::postgres:
            // Restricting to the current schema keeps a table of the same name in another schema
            // from being taken for this one.
            rows = ex.query(
                "SELECT column_name, data_type FROM information_schema.columns "
                "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position",
                {std::string(table)});
            break;
        case Engine::mysql:
            rows = ex.query(
                "SELECT column_name, column_type FROM information_schema.columns "
                "WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position",
                {std::string(table)});
            break;
    }
    if (!rows) return rows.error();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : *rows) out.emplace_back(value_as_text(r[0]), value_as_text(r[1]));
    return out;
}

Result<std::vector<std::string>> existing_indexes(Executor& ex, std::string_view table) {
    Result<Rows> rows = make_error("");
    switch (ex.dialect().engine()) {
        case Engine::sqlite: rows = ex.query("SELECT name FROM pragma_index_list(?)", {std::string(table)}); break;
        case Engine::postgres:
            rows = ex.query("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND tablename = ?",
                            {std::string(table)});
            break;
        case Engine::mysql:
            // The statistics view has one row per indexed column, so DISTINCT reduces an index
            // over several columns to one name.
            rows = ex.query(
                "SELECT DISTINCT index_name FROM information_schema.statistics "
                "WHERE table_schema = DATABASE() AND table_name = ?",
                {std::string(table)});
            break;
    }
    if (!rows) return rows.error();
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(lower(value_as_text(r[0])));
    return out;
}

Status migrate_table(Executor& ex, const TableSchema& schema) {
    auto present = existing_columns(ex, schema.name);
    if (!present) return present.error();
    if (present->empty()) {
        if (auto st = create_table(ex, schema); !st) return st;
    } else {
        for (const auto& c : schema.columns) {
            // Names are compared without regard to case; a column that differs only in case counts
            // as present and is not added again.
            auto it = std::find_if(present->begin(), present->end(),
                                   [&](const auto& p) { return lower(p.first) == lower(c.name); });
            if (it == present->end()) {
                if (auto st = add_column(ex, schema, c); !st) return st;
            } else if ((!c.primary_key && family_of_type(it->second) != Family::unknown &&
                        family_of_type(it->second) != family_of_kind(c.kind)) ||
                       needs_bounded_text(ex.dialect(), c, it->second)) {
                // Only a change of family or an unbounded MySQL text leads here: "integer" stays
                // as it is for a BIGINT column, while "text" is changed. SQLite's timestamp
                // columns are TEXT and come here on every run, where change_column() returns
                // without a statement.
                if (auto st = change_column(ex, schema, c); !st) return st;
            }
        }
    }
    // Indexes come last because their columns must exist, and on MySQL be of bounded length,
    // before an index can cover them.
    return ensure_indexes(ex, schema);
}

// Each pair is an index name and the text between its parentheses. The name is quoted here but the
// list is pasted in as SQL, so its columns must already be quoted and its expressions wrapped (see
// index_expression). An index with the same name is left as it is, even if its list differs.
Status create_indexes(Executor& ex, std::string_view table,
                      const std::vector<std::pair<std::string, std::string>>& indexes) {
    const Dialect& d = ex.dialect();
    for (const auto& [name, indexed] : indexes) {
        auto done = ex.exec(
            fmt::format("CREATE INDEX IF NOT EXISTS {} ON {} ({})", d.quote(name), d.quote(table), indexed));
        if (!done) return done.error();
    }
    return {};
}

// Gives MariaDB a column to index in place of an expression. The keyed text type bounds its
// length, the binary collation makes it compare by bytes, and VIRTUAL means it is computed rather
// than stored in the row. A column already there keeps its old expression.
Status add_virtual_key_column(Executor& ex, std::string_view table, std::string_view column,
                              const std::string& expression) {
    const Dialect& d = ex.dialect();
    auto added = ex.exec(fmt::format(
        "ALTER TABLE {} ADD COLUMN IF NOT EXISTS {} {} CHARACTER SET utf8mb4{} AS ({}) VIRTUAL", d.quote(table),
        d.quote(column), d.column_type(Kind::text, true), d.binary_collation(), expression));
    if (!added) return added.error();
    return {};
}

Status migrate_all(Executor& ex, const std::vector<MigrationStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        Status st = migrate_table(ex, steps[i].schema());
        // The hook is optional and runs only after the table is migrated, so it can rely on the
        // table's columns.
        if (st && steps[i].engine_indexes) st = steps[i].engine_indexes(ex);
        if (!st) {
            // Steps are counted from 1 in the message. Earlier steps are not undone here.
            return make_error(fmt::format("migration step {} ({}) failed: {}", i + 1, steps[i].table, st.message()));
        }
    }
    return {};
}

}  // namespace jox::db
