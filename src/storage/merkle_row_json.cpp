#include "storage/merkle_row_json.hpp"

#include "frame/json_text.hpp"

namespace jox::storage {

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
    append_json_quoted(out, rfc3339_of_sql_time(row.created_at), kBrowserJson);
    out += ",\"updatedAt\":";
    append_json_quoted(out, rfc3339_of_sql_time(row.updated_at), kBrowserJson);
    out += ",\"memo\":";
    append_json_quoted(out, row.memo, kBrowserJson);
    out += ",\"sender\":";
    append_json_quoted(out, row.sender, kBrowserJson);
    out += ",\"order_id\":" + std::to_string(row.order_id);
    out += ",\"merkle_root\":";
    append_json_quoted(out, row.merkle_root, kBrowserJson);
    out += ",\"data_block_count\":" + std::to_string(row.data_block_count);
    out += ",\"transaction_id\":";
    append_json_quoted(out, row.transaction_id, kBrowserJson);
    out += ",\"state\":";
    append_json_quoted(out, row.state, kBrowserJson);
    out += ",\"fault\":";
    append_json_quoted(out, row.fault, kBrowserJson);
    out += ",\"version\":" + std::to_string(row.version);
    out += "}";
    return out;
}

}  // namespace jox::storage
