#pragma once
// The JSON form of a table row: its JSON keys in declaration order; decimals as quoted texts, times as
// RFC 3339 texts, the soft-deletion time never written.
#include "db/table.hpp"
#include "frame/json.hpp"

namespace jox::db {

template <class Row>
Json field_json(const Row& row, const Column<Row>& column) {
    return std::visit(
        [&](auto member) -> Json {
            const auto& field = row.*member;
            using F = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<F, std::optional<int64_t>>) {
                return field ? Json(*field) : Json(nullptr);
            } else if constexpr (std::is_same_v<F, Timestamp>) {
                return field.to_rfc3339();
            } else if constexpr (std::is_same_v<F, Decimal>) {
                return field.to_string();
            } else {
                return field;
            }
        },
        column.member);
}

template <class Row>
Json to_json(const Row& row) {
    Json out = Json::object();
    for (const auto& c : Row::table().columns) {
        if (!c.json_key.empty()) out[std::string(c.json_key)] = field_json(row, c);
    }
    return out;
}

template <class Row>
Json to_json(const std::vector<Row>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(to_json(r));
    return out;
}

// Reads a row from its JSON form; absent keys keep the zero value. Decimals accept a text or a number.
template <class Row>
Result<Row> row_from_json(const Json& in) {
    if (!in.is_object()) return make_error("expected a JSON object");
    Row row{};
    for (const auto& c : Row::table().columns) {
        if (c.json_key.empty()) continue;
        auto it = in.find(std::string(c.json_key));
        if (it == in.end() || it->is_null()) continue;
        Value v;
        if (it->is_string()) {
            v = it->template get<std::string>();
        } else if (it->is_boolean()) {
            v = int64_t{it->template get<bool>() ? 1 : 0};
        } else if (it->is_number_integer()) {
            v = it->template get<int64_t>();
        } else if (it->is_number()) {
            v = it->template get<double>();
        } else {
            return make_error("JSON key " + std::string(c.json_key) + " has the wrong type");
        }
        if (c.kind == Kind::text && !it->is_string())
            return make_error("JSON key " + std::string(c.json_key) + " must be a text");
        if (auto st = assign_field(row, c, v); !st)
            return make_error("JSON key " + std::string(c.json_key) + ": " + st.message());
    }
    return row;
}

}  // namespace jox::db
