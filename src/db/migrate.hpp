#pragma once
// Schema migration of one table type: create the table when missing, add missing columns, change a column
// whose kind differs (PostgreSQL, MySQL; SQLite columns take any value), create missing indexes. Never drops.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/table.hpp"

namespace jox::db {

struct ColumnSchema {
    std::string name;
    Kind kind = Kind::text;
    bool keyed = false;
    bool primary_key = false;
    std::string default_value;
};

struct TableSchema {
    std::string name;
    std::vector<ColumnSchema> columns;
    std::vector<std::vector<std::string>> unique_keys;
    std::vector<std::vector<std::string>> indexes;
};

template <class Row>
TableSchema schema_of() {
    const Table<Row>& t = Row::table();
    TableSchema s{std::string(t.name), {}, {}, {}};
    for (const auto& c : t.columns)
        s.columns.push_back({std::string(c.name), c.kind, c.keyed, c.primary_key, std::string(c.default_value)});
    for (const auto& key : t.unique_keys) s.unique_keys.emplace_back(key.begin(), key.end());
    for (const auto& key : t.indexes) s.indexes.emplace_back(key.begin(), key.end());
    return s;
}

// One migration step.
Status migrate_table(Executor& ex, const TableSchema& schema);

struct MigrationStep {
    std::string table;
    std::function<TableSchema()> schema;
    // Indexes that differ per engine (on expressions, or covering text columns that MySQL cannot index):
    // created by the module that owns the table, after the table itself, with CREATE INDEX IF NOT EXISTS.
    std::function<Status(Executor&)> engine_indexes;
};

template <class Row>
MigrationStep step_for() {
    return {std::string(Row::table().name), [] { return schema_of<Row>(); }, nullptr};
}

// CREATE INDEX IF NOT EXISTS for each (name, list of indexed columns or expressions in SQL).
Status create_indexes(Executor& ex, std::string_view table,
                      const std::vector<std::pair<std::string, std::string>>& indexes);

// Where an engine indexes no expression (MySQL), a table carries a key it is ordered by as a text column
// computed from `expression` when read (virtual: no writer sets it, no row stores it), compared byte by byte,
// which an index can then hold. Adds the column when it is missing.
Status add_virtual_key_column(Executor& ex, std::string_view table, std::string_view column,
                              const std::string& expression);

// Runs the steps in order; the first failing step stops the run with an error naming its table.
Status migrate_all(Executor& ex, const std::vector<MigrationStep>& steps);

// Introspection, shared with tests: the table's columns as (name, engine type) pairs; empty when missing.
Result<std::vector<std::pair<std::string, std::string>>> existing_columns(Executor& ex, std::string_view table);
Result<std::vector<std::string>> existing_indexes(Executor& ex, std::string_view table);

}  // namespace jox::db
