#include "storage/merkle_row_json.hpp"

#include "frame/json_text.hpp"

namespace jox::storage {

std::string merkle_row_json(const models::MerkleEntity& row) {
    std::string out = "{\"id\":" + std::to_string(row.Id);
    out += ",\"createdAt\":";
    append_json_quoted(out, row.CreatedAt.to_rfc3339(), kBrowserJson);
    out += ",\"updatedAt\":";
    append_json_quoted(out, row.UpdatedAt.to_rfc3339(), kBrowserJson);
    out += ",\"memo\":";
    append_json_quoted(out, row.Memo, kBrowserJson);
    out += ",\"sender\":";
    append_json_quoted(out, row.Sender, kBrowserJson);
    out += ",\"order_id\":" + std::to_string(row.OrderId);
    out += ",\"merkle_root\":";
    append_json_quoted(out, row.MerkleRoot, kBrowserJson);
    out += ",\"data_block_count\":" + std::to_string(row.DataBlockCount);
    out += ",\"transaction_id\":";
    append_json_quoted(out, row.TransactionID, kBrowserJson);
    out += ",\"state\":";
    append_json_quoted(out, row.State, kBrowserJson);
    out += ",\"fault\":";
    append_json_quoted(out, row.Fault, kBrowserJson);
    out += ",\"version\":" + std::to_string(row.Version);
    out += "}";
    return out;
}

}  // namespace jox::storage
