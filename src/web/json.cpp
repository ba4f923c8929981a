/*
 * Writes JSON values as compact text and builds objects with sorted keys. dump() and append_dump()
 * both go through append_value(), which calls itself for nested values and appends to one string,
 * so that no level builds its own copy. Sorting is a separate step done before writing; the writer
 * emits members in the order the object holds them.
 */
#include "web/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/json_text.hpp"

namespace jox::web {

namespace {

void append_number(std::string& out, const Json& value) {
    // The unsigned test must come first, because is_number_integer() is also true for unsigned
    // values; read as signed, 18446744073709551615 would come out as -1.
    if (value.is_number_unsigned()) out += std::to_string(value.get<std::uint64_t>());
    else if (value.is_number_integer()) out += std::to_string(value.get<std::int64_t>());
    else out += format_double(value.get<double>());
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_quoted(out, key);
                out += ':';
                append_value(out, member);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_value(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::string: append_quoted(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: append_number(out, value); break;
        default: out += "null"; break;  // null, binary, discarded
    }
}

}  // namespace

Json sorted_map(std::initializer_list<std::pair<std::string, Json>> items) {
    Json object = Json::object();
    // A key given twice keeps its last value: a=1 followed by a=2 gives {"a":2}.
    for (const auto& [key, value] : items) object[key] = value;
    return sort_keys(std::move(object));
}

Json sort_keys(Json object) {
    // Anything but an object comes back unchanged.
    if (!object.is_object()) return object;
    std::vector<std::pair<std::string, Json>> members;
    for (auto& [key, value] : object.items()) members.emplace_back(key, std::move(value));
    // Keys compare byte by byte, so "B" sorts before "a".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sorted order lasts because Json keeps members in insertion order, hence the refill of a
    // fresh object.
    Json sorted = Json::object();
    for (auto& [key, value] : members) sorted[key] = std::move(value);
    return sorted;
}

void append_quoted(std::string& out, std::string_view text) { append_json_quoted(out, text, kBrowserJson); }

std::string format_double(double value) { return format_json_double(value); }

std::string dump(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

void append_dump(std::string& out, const Json& value) { append_value(out, value); }

}  // namespace jox::web
