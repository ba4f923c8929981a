#pragma once
// The clauses of one statement chain: conditions with their bound values, order, grouping, offset and limit.
// Scopes (paging, time ranges) are functions that add to these clauses.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dialect.hpp"
#include "db/value.hpp"
#include "frame/result.hpp"

namespace jox::db {

class QueryParts {
public:
    explicit QueryParts(const Dialect& dialect) : dialect_(&dialect) {}

    const Dialect& dialect() const { return *dialect_; }
    // A quoted identifier for condition texts.
    std::string col(std::string_view column) const { return dialect_->quote(column); }

    // A condition in program text with "?" placeholders; the values are bound, never spliced.
    void add_where(std::string condition, Values args);
    // `column op ?` for op one of = <> < <= > >= LIKE; any other operator is refused (condition never true).
    void add_compare(std::string_view column, std::string_view op, Value value);
    void add_order(std::string order) { order_.push_back(std::move(order)); }
    void set_group(std::string group) { group_ = std::move(group); }
    void set_offset(int64_t offset) { offset_ = offset; }
    void set_limit(int64_t limit) { limit_ = limit; }

    bool has_conditions() const { return !conditions_.empty(); }
    int64_t offset() const { return offset_; }
    int64_t limit() const { return limit_; }

    // " WHERE a AND b" with `extra` (the live-rows condition) first; empty when nothing applies.
    std::string where_sql(std::string_view extra) const;
    const Values& args() const { return args_; }
    std::string order_sql() const;
    std::string group_sql() const;
    std::string paging_sql() const { return dialect_->limit_offset(offset_, limit_); }

private:
    const Dialect* dialect_;
    std::vector<std::string> conditions_;
    Values args_;
    std::vector<std::string> order_;
    std::string group_;
    int64_t offset_ = -1;
    int64_t limit_ = -1;
};

using Scope = std::function<void(QueryParts&)>;

// The error text of a `first` that finds no row; test with is_not_found.
inline constexpr std::string_view kRecordNotFound = "record not found";
bool is_not_found(const Error& error);

}  // namespace jox::db
