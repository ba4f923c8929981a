#include "storage/merkle_row_json.hpp"

#include <cstdio>

namespace jox::storage {

namespace {

void append_json_text(std::string& out, const std::string& text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
                    // Line and paragraph separators break JavaScript readers of the text.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

}  // namespace

std::string rfc3339_of_sql_time(const std::string& sql_time) {
    if (sql_time.size() < 19) return "0001-01-01T00:00:00Z";
    std::string out = sql_time.substr(0, 19);
    out[10] = 'T';
    if (sql_time.size() > 20 && sql_time[19] == '.') {
        std::string frac = sql_time.substr(20);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) out += "." + frac;
    }
    return out + "Z";
}

std::string merkle_row_json(const MerkleRow& row) {
    std::string out = "{\"id\":" + std::to_string(row.id);
    out += ",\"createdAt\":";
    append_json_text(out, rfc3339_of_sql_time(row.created_at));
    out += ",\"updatedAt\":";
    append_json_text(out, rfc3339_of_sql_time(row.updated_at));
    out += ",\"memo\":";
    append_json_text(out, row.memo);
    out += ",\"sender\":";
    append_json_text(out, row.sender);
    out += ",\"order_id\":" + std::to_string(row.order_id);
    out += ",\"merkle_root\":";
    append_json_text(out, row.merkle_root);
    out += ",\"data_block_count\":" + std::to_string(row.data_block_count);
    out += ",\"transaction_id\":";
    append_json_text(out, row.transaction_id);
    out += ",\"state\":";
    append_json_text(out, row.state);
    out += ",\"fault\":";
    append_json_text(out, row.fault);
    out += ",\"version\":" + std::to_string(row.version);
    out += "}";
    return out;
}

}  // namespace jox::storage
