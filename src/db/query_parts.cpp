/*
 * Collects a statement's conditions and bound values, then renders its WHERE, ORDER BY and GROUP
 * BY text. Each accepted condition appends its values to one shared list, so the "?" marks and
 * values stay in step.
 */
#include "db/query_parts.hpp"

#include <array>

namespace jox::db {

void QueryParts::add_where(std::string condition, Values args) {
    // The parentheses keep an OR inside: "a = ? OR b = ?" joined by AND would otherwise regroup.
    std::string wrapped;
    wrapped.reserve(condition.size() + 2);
    wrapped += '(';
    wrapped += condition;
    wrapped += ')';
    conditions_.push_back(std::move(wrapped));
    for (auto& a : args) args_.push_back(std::move(a));
}

void QueryParts::add_compare(std::string_view column, std::string_view op, Value value) {
    static constexpr std::array<std::string_view, 7> allowed = {"=", "<>", "<", "<=", ">", ">=", "LIKE"};
    for (auto a : allowed) {
        if (a == op) {
            // "(col op ?)", built in place: every filtered read passes here.
            std::string condition = "(" + col(column);
            condition += ' ';
            condition += op;
            condition += " ?)";
            conditions_.push_back(std::move(condition));
            args_.push_back(std::move(value));
            return;
        }
    }
    // The value is dropped too, since this text has no "?" to take it. Matching is exact, so
    // "like" lands here.
    conditions_.push_back("(1 = 0)");
}

std::string QueryParts::where_sql(std::string_view extra) const {
    std::string out;
    auto append = [&](std::string_view c) {
        out += out.empty() ? " WHERE " : " AND ";
        out += c;
    };
    // No values are stored for `extra`, so it must hold no placeholder.
    if (!extra.empty()) append(extra);
    for (const auto& c : conditions_) append(c);
    return out;
}

std::string QueryParts::order_sql() const {
    if (order_.empty()) return {};
    std::string out = " ORDER BY ";
    for (size_t i = 0; i < order_.size(); ++i) out += (i ? ", " : "") + order_[i];
    return out;
}

std::string QueryParts::group_sql() const { return group_.empty() ? std::string() : " GROUP BY " + group_; }

// Goes by the error's kind, not its message.
bool is_not_found(const Error& error) { return error.is(ErrorKind::not_found); }

}  // namespace jox::db
