#pragma once
// Table descriptors: each table type lists its columns (name, JSON key, member) in declaration order.
// The descriptor drives inserts, reads, updates, the migration and the JSON form of a row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/dialect.hpp"
#include "db/time.hpp"
#include "db/value.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"

namespace jox::db {

// The base of every table type but one: id, creation, update and soft-deletion times, a memo.
struct BaseEntity {
    int64_t id = 0;
    Timestamp created_at;
    Timestamp updated_at;
    Timestamp deleted_at;  // zero (NULL) while the row is live
    std::string memo;
};

template <class Row>
using Member = std::variant<std::string Row::*, int64_t Row::*, std::optional<int64_t> Row::*, double Row::*,
                            bool Row::*, Timestamp Row::*, Decimal Row::*>;

template <class Row>
struct Column {
    std::string_view name;
    std::string_view json_key;  // empty: never in JSON
    Member<Row> member;
    Kind kind = Kind::text;
    bool keyed = false;              // text covered by a unique key (bounded length on MySQL)
    std::string_view default_value;  // SQL default in the table definition, empty for none
    bool primary_key = false;

    Column(std::string_view column, std::string_view json, Member<Row> m)
        : name(column), json_key(json), member(m), kind(kind_of(m)) {}

    Column keyed_text() const {
        Column c = *this;
        c.keyed = true;
        return c;
    }
    Column with_default(std::string_view value) const {
        Column c = *this;
        c.default_value = value;
        return c;
    }

private:
    static Kind kind_of(const Member<Row>& m) {
        constexpr Kind kinds[] = {Kind::text,    Kind::int64,     Kind::nullable_int64, Kind::float64,
                                  Kind::boolean, Kind::timestamp, Kind::decimal};
        return kinds[m.index()];
    }
};

template <class Row>
struct Table {
    std::string_view name;
    bool has_base = true;
    std::vector<Column<Row>> columns;
    std::vector<std::vector<std::string_view>> unique_keys;  // each becomes a unique index
    std::vector<std::vector<std::string_view>> indexes;      // plain indexes for frequent filters

    const Column<Row>* find(std::string_view column) const {
        for (const auto& c : columns)
            if (c.name == column) return &c;
        return nullptr;
    }
};

// The five base columns, in their order, for a type derived from BaseEntity.
template <class Row>
std::vector<Column<Row>> base_columns() {
    Column<Row> id("id", "id", static_cast<int64_t Row::*>(&BaseEntity::id));
    id.primary_key = true;
    return {id, Column<Row>("created_at", "createdAt", static_cast<Timestamp Row::*>(&BaseEntity::created_at)),
            Column<Row>("updated_at", "updatedAt", static_cast<Timestamp Row::*>(&BaseEntity::updated_at)),
            Column<Row>("deleted_at", "", static_cast<Timestamp Row::*>(&BaseEntity::deleted_at)),
            Column<Row>("memo", "memo", static_cast<std::string Row::*>(&BaseEntity::memo))};
}

// A table whose columns are the base columns followed by `own`.
template <class Row>
Table<Row> based_table(std::string_view name, std::vector<Column<Row>> own) {
    Table<Row> table{name, true, base_columns<Row>(), {}, {}};
    table.columns.insert(table.columns.end(), own.begin(), own.end());
    return table;
}

// The same table with plain indexes for frequent filters (text columns in them must be keyed_text()).
template <class Row>
Table<Row> with_indexes(Table<Row> table, std::vector<std::vector<std::string_view>> indexes) {
    table.indexes = std::move(indexes);
    return table;
}

// ---- field <-> value -------------------------------------------------------------------------------------

// The value bound for a field: zero times are NULL, decimals their text, booleans 0 or 1.
template <class Row>
Value field_value(const Row& row, const Column<Row>& column) {
    return std::visit(
        [&](auto member) -> Value {
            const auto& field = row.*member;
            using F = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<F, std::string>) {
                return field;
            } else if constexpr (std::is_same_v<F, int64_t>) {
                return field;
            } else if constexpr (std::is_same_v<F, std::optional<int64_t>>) {
                return field ? Value(*field) : Value();
            } else if constexpr (std::is_same_v<F, double>) {
                return field;
            } else if constexpr (std::is_same_v<F, bool>) {
                return int64_t{field ? 1 : 0};
            } else if constexpr (std::is_same_v<F, Timestamp>) {
                return field.is_zero() ? Value() : Value(field.to_sql());
            } else {
                return field.to_string();
            }
        },
        column.member);
}

// Zero values: empty text, 0, false, no value, the zero time, the zero decimal.
template <class Row>
bool field_is_zero(const Row& row, const Column<Row>& column) {
    return std::visit(
        [&](auto member) -> bool {
            const auto& field = row.*member;
            using F = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<F, std::string>) {
                return field.empty();
            } else if constexpr (std::is_same_v<F, std::optional<int64_t>>) {
                return !field.has_value();
            } else if constexpr (std::is_same_v<F, Timestamp> || std::is_same_v<F, Decimal>) {
                return field.is_zero();
            } else {
                return field == F{};
            }
        },
        column.member);
}

Result<Decimal> decimal_from_value(const Value& value);

// Stores a fetched cell into the field; NULL gives the field's zero value.
template <class Row>
Status assign_field(Row& row, const Column<Row>& column, const Value& value) {
    return std::visit(
        [&](auto member) -> Status {
            auto& field = row.*member;
            using F = std::decay_t<decltype(field)>;
            if (is_null(value)) {
                field = F{};
                return {};
            }
            if constexpr (std::is_same_v<F, std::string>) {
                field = value_as_text(value);
            } else if constexpr (std::is_same_v<F, int64_t> || std::is_same_v<F, std::optional<int64_t>>) {
                int64_t n = 0;
                if (!value_as_int(value, n))
                    return make_error("column " + std::string(column.name) + ": not an integer");
                field = n;
            } else if constexpr (std::is_same_v<F, double>) {
                double d = 0;
                if (!value_as_double(value, d))
                    return make_error("column " + std::string(column.name) + ": not a number");
                field = d;
            } else if constexpr (std::is_same_v<F, bool>) {
                int64_t n = 0;
                if (!value_as_int(value, n))
                    return make_error("column " + std::string(column.name) + ": not a boolean");
                field = n != 0;
            } else if constexpr (std::is_same_v<F, Timestamp>) {
                auto t = Timestamp::parse(value_as_text(value));
                if (!t) return t.error();
                field = *t;
            } else {
                auto d = decimal_from_value(value);
                if (!d) return make_error("column " + std::string(column.name) + ": " + d.message());
                field = *d;
            }
            return {};
        },
        column.member);
}

// As assign_field, but a fetched text moves into a text field instead of being copied.
template <class Row>
Status take_field(Row& row, const Column<Row>& column, Value& value) {
    if (auto* text = std::get_if<std::string>(&value)) {
        if (auto* member = std::get_if<std::string Row::*>(&column.member)) {
            row.*(*member) = std::move(*text);
            return {};
        }
    }
    return assign_field(row, column, value);
}

}  // namespace jox::db
