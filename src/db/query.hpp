#pragma once
// Statement chains over one table type: conditions, scopes, then first / find / count / update / delete.
// Every statement sees live rows only (deleted_at IS NULL) on tables with the base columns.
//
//   db::Query<MinerEntity>(db::process_database()).where_eq("status", "active").order("id DESC").find();
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/database.hpp"
#include "db/query_parts.hpp"
#include "db/shape_memo.hpp"
#include "db/table.hpp"
#include "frame/decimal.hpp"

namespace jox::db {

template <class Row>
class Query {
public:
    explicit Query(Executor& executor) : executor_(executor), parts_(executor.dialect()) {}

    // Conditions ------------------------------------------------------------------------------------------
    // `condition` is program text with "?" placeholders; quote identifiers with col().
    Query& where(std::string condition, Values args = {}) {
        parts_.add_where(std::move(condition), std::move(args));
        return *this;
    }
    Query& where_eq(std::string_view column, Value value) { return where_cmp(column, "=", std::move(value)); }
    Query& where_cmp(std::string_view column, std::string_view op, Value value) {
        parts_.add_compare(column, op, std::move(value));
        return *this;
    }
    Query& where_in(std::string_view column, Values values) {
        if (values.empty()) return where("1 = 0");
        std::string marks;
        for (size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
        return where(fmt::format("{} IN ({})", col(column), marks), std::move(values));
    }
    // Query by example: every field of `filter` that is not zero is an equality condition.
    Query& where_example(const Row& filter) {
        for (const auto& c : Row::table().columns) {
            if (!field_is_zero(filter, c)) where_eq(c.name, field_value(filter, c));
        }
        return *this;
    }
    Query& scope(const Scope& s) {
        s(parts_);
        return *this;
    }
    // The chain is built the same way on every call (only the bound values differ): find() takes its
    // statement text from `memo` after the first call on each engine. `memo` outlives the query.
    Query& shape(ShapeMemo& memo) {
        memo_ = &memo;
        return *this;
    }

    // Shape -----------------------------------------------------------------------------------------------
    Query& select(std::vector<std::string_view> columns) {
        selected_ = std::move(columns);
        return *this;
    }
    // Order and grouping are program text (quote identifiers with col()), never request text.
    Query& order(std::string order_sql) {
        parts_.add_order(std::move(order_sql));
        return *this;
    }
    Query& order_by(std::string_view column, bool descending = false) {
        return order(col(column) + (descending ? " DESC" : " ASC"));
    }
    Query& group(std::string group_sql) {
        parts_.set_group(std::move(group_sql));
        return *this;
    }
    // Inside a transaction: the rows read stay locked against other writers until it ends.
    Query& for_update() {
        for_update_ = true;
        return *this;
    }
    Query& offset(int64_t n) {
        parts_.set_offset(n);
        return *this;
    }
    Query& limit(int64_t n) {
        parts_.set_limit(n);
        return *this;
    }

    std::string col(std::string_view column) const { return parts_.col(column); }
    QueryParts& parts() { return parts_; }

    // Reads -----------------------------------------------------------------------------------------------
    // The first matching row in primary-key order; the error kRecordNotFound when none matches.
    Result<Row> first() {
        if (table().has_base) parts_.add_order(col("id"));
        parts_.set_limit(1);
        auto rows = find();
        if (!rows) return rows.error();
        if (rows->empty()) return not_found_error(std::string(kRecordNotFound));
        return std::move(rows->front());
    }

    Result<std::vector<Row>> find() {
        const std::vector<const Column<Row>*> read = read_columns();
        auto build = [&] { return find_sql(select_list(read)); };
        auto rows = memo_ ? executor_.query(memo_->text(dialect().engine(), build), parts_.args())
                          : executor_.query(build(), parts_.args());
        if (!rows) return rows.error();
        std::vector<Row> out;
        out.reserve(rows->size());
        for (Values& cells : *rows) {
            Row& row = out.emplace_back();
            for (size_t i = 0; i < read.size() && i < cells.size(); ++i) {
                if (auto st = take_field(row, *read[i], cells[i]); !st) return st.error();
            }
        }
        return out;
    }

    Result<int64_t> count() {
        std::string inner = select_sql("1", false);
        auto rows = executor_.query(parts_.group_sql().empty() ? "SELECT COUNT(*) FROM " + from_where()
                                                               : "SELECT COUNT(*) FROM (" + inner + ") counted",
                                    parts_.args());
        if (!rows) return rows.error();
        int64_t n = 0;
        if (rows->empty() || !value_as_int(rows->front().front(), n)) return make_error("count gave no number");
        return n;
    }

    // Raw select expressions (program text) under the chain's conditions, order, grouping and paging;
    // `select_args` bind the select list's own "?" marks, which come before the conditions' marks.
    Result<Rows> values(std::string_view select_list) {
        return executor_.query(select_sql(select_list, true), parts_.args());
    }
    Result<Rows> values(std::string_view select_list, Values select_args) {
        for (const auto& a : parts_.args()) select_args.push_back(a);
        return executor_.query(select_sql(select_list, true), select_args);
    }

    // The chain's statement with `select_list` (its conditions, grouping, order and paging) and its
    // arguments, for a caller that reads it as a derived table inside a larger statement.
    std::pair<std::string, Values> statement(std::string_view select_list) const {
        return {select_sql(select_list, true), parts_.args()};
    }

    // The exact sum of a column holding decimal texts, summed by the engine in an exact type (never as
    // floating point): one row comes back, whatever the table size.
    Result<Decimal> sum_decimal(std::string_view column) {
        auto rows = executor_.query(select_sql(dialect().decimal_sum(col(column)), false), parts_.args());
        if (!rows) return rows.error();
        if (rows->empty() || rows->front().empty()) return Decimal();
        auto total = decimal_from_value(rows->front().front());
        if (!total) return make_error("column " + std::string(column) + ": " + total.message());
        return std::move(*total);
    }

    // Writes ----------------------------------------------------------------------------------------------
    // Sets the non-zero fields of `changes` (never id, created_at, deleted_at) and updated_at; answers the
    // number of rows changed. A chain without conditions is refused.
    Result<int64_t> update(const Row& changes) {
        std::vector<std::pair<std::string_view, Value>> sets;
        for (const auto& c : table().columns) {
            if (c.primary_key || c.name == "created_at" || c.name == "deleted_at" || c.name == "updated_at") continue;
            if (!field_is_zero(changes, c)) sets.emplace_back(c.name, field_value(changes, c));
        }
        return update_columns(std::move(sets));
    }

    // Sets one column, even to a zero value, and updated_at.
    Result<int64_t> update_column(std::string_view column, Value value) {
        return update_columns({{column, std::move(value)}});
    }

    // A set of "updated_at" of the caller's own replaces the current time.
    Result<int64_t> update_columns(std::vector<std::pair<std::string_view, Value>> sets) {
        if (!parts_.has_conditions()) return make_error("update without conditions refused");
        return write_columns(std::move(sets));
    }

    // Sets one column on every live row of the table: the one update that is meant to have no condition.
    Result<int64_t> update_column_of_every_row(std::string_view column, Value value) {
        return write_columns({{column, std::move(value)}});
    }

    // Soft deletion: sets deleted_at on the matching live rows. A chain without conditions is refused.
    Result<int64_t> remove() {
        if (!table().has_base) return make_error("table has no soft deletion");
        if (!parts_.has_conditions()) return make_error("delete without conditions refused");
        Values args{Timestamp::now().to_sql()};
        for (const auto& a : parts_.args()) args.push_back(a);
        return executor_.exec(
            "UPDATE " + col(table().name) + " SET " + col("deleted_at") + " = ?" + parts_.where_sql(live()), args);
    }

private:
    Result<int64_t> write_columns(std::vector<std::pair<std::string_view, Value>> sets) {
        const bool stamped = std::any_of(sets.begin(), sets.end(),
                                         [](const auto& s) { return s.first == "updated_at"; });
        if (table().has_base && !stamped) sets.emplace_back("updated_at", Timestamp::now().to_sql());
        if (sets.empty()) return int64_t{0};
        std::string assignments;
        Values args;
        for (auto& [column, value] : sets) {
            if (!table().find(column)) return make_error("unknown column " + std::string(column));
            if (!assignments.empty()) assignments += ", ";
            assignments += col(column) + " = ?";
            args.push_back(std::move(value));
        }
        for (const auto& a : parts_.args()) args.push_back(a);
        return executor_.exec("UPDATE " + col(table().name) + " SET " + assignments + parts_.where_sql(live()), args);
    }

    static const Table<Row>& table() { return Row::table(); }
    const Dialect& dialect() const { return executor_.dialect(); }

    std::string live() const { return table().has_base ? col("deleted_at") + " IS NULL" : std::string(); }

    std::string from_where() const { return col(table().name) + parts_.where_sql(live()); }

    std::string select_sql(std::string_view list, bool with_order_and_paging) const {
        std::string sql = "SELECT " + std::string(list) + " FROM " + from_where() + parts_.group_sql();
        if (with_order_and_paging) {
            sql += parts_.order_sql() + parts_.paging_sql();
            if (for_update_) sql += dialect().row_lock_suffix();
        }
        return sql;
    }

    // PostgreSQL computes the select list before a sort; with paging, the conversions run on the page only.
    // The order text is applied again to the page, so it names columns unqualified and binds no values.
    std::string find_sql(const std::string& list) const {
        if (dialect().engine() != Engine::postgres || parts_.limit() < 0 || !parts_.group_sql().empty()) {
            return select_sql(list, true);
        }
        return "SELECT " + list + " FROM (" + select_sql("*", true) + ") page" + parts_.order_sql();
    }

    std::string select_list(const std::vector<const Column<Row>*>& read) const {
        std::string list;
        for (auto* c : read) {
            if (!list.empty()) list += ", ";
            list += dialect().select_expression(col(c->name), c->kind, c->primary_key);
        }
        return list;
    }

    std::vector<const Column<Row>*> read_columns() const {
        std::vector<const Column<Row>*> out;
        if (selected_.empty()) {
            for (const auto& c : table().columns) out.push_back(&c);
        } else {
            for (auto name : selected_)
                if (auto* c = table().find(name)) out.push_back(c);
        }
        return out;
    }

    Executor& executor_;
    QueryParts parts_;
    std::vector<std::string_view> selected_;
    bool for_update_ = false;
    ShapeMemo* memo_ = nullptr;
};

// ---- inserts ---------------------------------------------------------------------------------------------

namespace detail {

template <class Row>
void stamp_new_row(Row& row) {
    if constexpr (std::is_base_of_v<BaseEntity, Row>) {
        const Timestamp now = Timestamp::now();
        if (row.created_at.is_zero()) row.created_at = now;
        if (row.updated_at.is_zero()) row.updated_at = now;
    }
}

// The columns an INSERT writes: all of them, the id only when the row already has one.
template <class Row>
std::vector<const Column<Row>*> insert_columns(const Row& row) {
    std::vector<const Column<Row>*> out;
    for (const auto& c : Row::table().columns) {
        if (c.primary_key && field_is_zero(row, c)) continue;
        out.push_back(&c);
    }
    return out;
}

template <class Row>
std::string insert_sql(const Dialect& d, std::string_view head, const std::vector<const Column<Row>*>& columns,
                       size_t row_count, std::string_view tail) {
    std::string names, marks;
    for (auto* c : columns) {
        names += (names.empty() ? "" : ", ") + d.quote(c->name);
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string sql = std::string(head) + " INTO " + d.quote(Row::table().name) + " (" + names + ") VALUES ";
    for (size_t i = 0; i < row_count; ++i) sql += (i ? ", (" : "(") + marks + ")";
    return sql + std::string(tail);
}

template <class Row>
Result<int64_t> insert_one(Executor& ex, Row& row, bool if_absent) {
    stamp_new_row(row);
    const Dialect& d = ex.dialect();
    auto columns = insert_columns(row);
    Values args;
    for (auto* c : columns) args.push_back(field_value(row, *c));
    const bool has_id = Row::table().has_base;
    const bool returning = has_id && d.engine() == Engine::postgres;
    std::string tail = if_absent ? d.insert_if_absent_tail() : "";
    if (returning) tail += " RETURNING " + d.quote("id");
    std::string sql = insert_sql<Row>(d, "INSERT", columns, 1, tail);
    if (!has_id) {
        auto affected = ex.exec(sql, args);
        if (!affected) return affected.error();
        return *affected;
    }
    return ex.insert(sql, args, Row::table().name, returning);
}

}  // namespace detail

// Inserts every field (zero values included); the database assigns the id, which is written back, and the
// creation and update times are set to now when unset.
template <class Row>
Status create(Executor& ex, Row& row) {
    auto id = detail::insert_one(ex, row, false);
    if (!id) return id.error();
    if constexpr (std::is_base_of_v<BaseEntity, Row>) {
        if (row.id == 0) row.id = *id;
    }
    return {};
}

// Inserts the row unless it conflicts with a unique key; answers whether it was inserted. The id is
// written back only when it was.
template <class Row>
Result<bool> create_if_absent(Executor& ex, Row& row) {
    auto id = detail::insert_one(ex, row, true);
    if (!id) return id.error();
    if (*id == 0) return false;
    if constexpr (std::is_base_of_v<BaseEntity, Row>) {
        if (row.id == 0) row.id = *id;
    }
    return true;
}

// Inserts all rows in one statement (ids are not written back).
template <class Row>
Status create_many(Executor& ex, std::vector<Row>& rows) {
    if (rows.empty()) return {};
    for (auto& r : rows) detail::stamp_new_row(r);
    auto columns = detail::insert_columns(rows.front());
    Values args;
    args.reserve(columns.size() * rows.size());
    for (const auto& r : rows)
        for (auto* c : columns) args.push_back(field_value(r, *c));
    auto done = ex.exec(detail::insert_sql<Row>(ex.dialect(), "INSERT", columns, rows.size(), ""), args);
    if (!done) return done.error();
    return {};
}

}  // namespace jox::db
