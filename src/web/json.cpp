#include "web/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace jox::web {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t need;
    unsigned min_code;
    unsigned code;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) { need = 2; min_code = 0x80; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { need = 3; min_code = 0x800; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { need = 4; min_code = 0x10000; code = lead & 0x07; }
    else return 0;
    if (i + need > text.size()) return 0;
    for (std::size_t k = 1; k < need; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return need;
}

void append_number(std::string& out, const Json& value) {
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
    for (const auto& [key, value] : items) object[key] = value;
    return sort_keys(std::move(object));
}

Json sort_keys(Json object) {
    if (!object.is_object()) return object;
    std::vector<std::pair<std::string, Json>> members;
    for (auto& [key, value] : object.items()) members.emplace_back(key, std::move(value));
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (auto& [key, value] : members) sorted[key] = std::move(value);
    return sorted;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '<': case '>': case '&': append_unicode_escape(out, c); break;
                default:
                    if (c < 0x20) append_unicode_escape(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        std::string_view sequence = text.substr(i, length);
        // U+2028 and U+2029 end lines in JavaScript source.
        if (sequence == "\xE2\x80\xA8") append_unicode_escape(out, 0x2028);
        else if (sequence == "\xE2\x80\xA9") append_unicode_escape(out, 0x2029);
        else out += sequence;
        i += length;
    }
    out += '"';
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += text.substr(i, length);
            i += length;
        }
    }
    return out;
}

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    double magnitude = std::fabs(value);
    bool exponent_form = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    auto format = exponent_form ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // One-digit negative exponents are written without the padding zero: 1e-7, not 1e-07.
    std::size_t n = text.size();
    if (exponent_form && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
        text.erase(n - 2, 1);
    }
    return text;
}

std::string dump(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace jox::web
