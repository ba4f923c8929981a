// Token actions flattened into asset records: one table of actions and the records they give.
#include "api/miner/asset_records.hpp"

#include <gtest/gtest.h>

#include "frame/json.hpp"

namespace jox::api::miner {
namespace {

// Builds token actions in the indexer's JSON shape, decodes them with the indexer's own decoder
// and flattens them from the point of view of one pool account. The table test squeezes each
// record into one line of text, so a case can state its records, their order and their empty
// fields together. A second test pins the JSON text of a single record. Because decoding comes
// first, a change in either the decoder or the flattening can break a case here.
constexpr const char* kPool = "poolaccount1";

// The transaction id is derived from the id, so two calls with the same id, name, sender and data
// describe the same action. The deduplication case relies on that.
SortedJson action(int64_t id, const char* name, const char* from, SortedJson data) {
    return {{"account_from", {{"id", from}}},
            {"account_to", {{"id", "someone"}}},
            {"contract_action", std::string("quv.token/") + name},
            {"action",
             {{"rawData",
               {{"act", {{"account", "quv.token"}, {"name", name}, {"data", std::move(data)}}},
                {"trx_id", "trx" + std::to_string(id)},
                {"block_num", "100"},
                {"block_time", "2024-01-02T03:04:05.000"}}}}},
            {"id", id},
            {"createdAt", "2024-01-02T03:04:05Z"}};
}

SortedJson asset(const char* quantity) { return {{"quantity", quantity}, {"contract", "lorvessa"}}; }

// Each record as "record_type quantity asset_type pst_quantity pst_asset_type bill_id order_id".
std::vector<std::string> flatten(const SortedJson& actions) {
    auto decoded = chain::indexer::decode_tokens_actions(actions);
    // This records a decoding failure before the empty list is returned, so a case that wants no
    // records cannot pass on undecodable input.
    EXPECT_TRUE(decoded.ok()) << decoded.message();
    std::vector<std::string> out;
    if (!decoded) return out;
    for (const auto& r : flatten_token_actions(*decoded, kPool)) {
        // Empty fields still leave their separators: a record without PST side, bill and order
        // ends in four blanks, which the wanted texts must keep.
        out.push_back(r.record_type + " " + r.quantity + " " + r.asset_type + " " + r.pst_quantity + " " +
                      r.pst_asset_type + " " + r.bill_id + " " + r.order_id);
    }
    return out;
}

TEST(AssetRecords, FlatteningTable) {
    struct Case {
        const char* what;
        // An extransfer is named by its direction relative to kPool, transfer_out when the pool
        // sends and transfer_in when it receives. A plain transfer keeps its name.
        SortedJson actions;
        // One action can give several records. The order case yields four: 9 PST from the order
        // info, then 0.2000 and 1.0000 QUV, then 8 PST, the first entry of the changed list; 6 PST
        // gives none. Bill 11 from the order info wins over the outer 99.
        std::vector<std::string> want;
    } cases[] = {
        {"transfer out of the pool",
         SortedJson::array({action(1, "extransfer", kPool, {{"quantity", asset("1.5000 QUV")}, {"to", "bob"}})}),
         {"transfer_out 1.5000 QUV    "}},
        {"transfer into the pool",
         SortedJson::array({action(2, "extransfer", "bob", {{"quantity", asset("2.0000 QUV")}, {"to", kPool}})}),
         {"transfer_in 2.0000 QUV    "}},
        {"ram fee: no record for its quantity, its other amounts still count",
         SortedJson::array(
             {action(3, "transfer", kPool,
                     {{"quantity", asset("0.1000 QUV")}, {"to", "quv.ramfee"}, {"asset", asset("4 PST")}})}),
         {"transfer 4 PST    "}},
        {"identical records kept once",
         SortedJson::array({action(4, "increase", kPool, {{"asset", asset("3.0000 QUV")}}),
                            action(4, "increase", kPool, {{"asset", asset("3.0000 QUV")}})}),
         {"increase 3.0000 QUV    "}},
        {"liquidity record's PST side stays on its own action",
         SortedJson::array(
             {action(5, "liqrec", kPool, {{"quv_asset", asset("5.0000 QUV")}, {"pst_asset", asset("3 PST")}}),
              action(6, "mint", kPool, {{"asset", asset("7 PST")}})}),
         {"liqrec 5.0000 QUV 3 PST  ", "mint 7 PST    "}},
        {"order record: its bill and order from the order info, every amount in order",
         SortedJson::array(
             {action(7, "orderrec", kPool,
                     {{"order_Info", {{"bill_id", "11"}, {"order_id", "12"}, {"miner_lock_pst", asset("9 PST")}}},
                      {"inc", asset("0.2000 QUV")},
                      {"lock_pledge", asset("1.0000 QUV")},
                      {"changed", SortedJson::array({asset("8 PST"), asset("6 PST")})},
                      {"bill_id", "99"}})}),
         {"orderrec 9 PST   11 12", "orderrec 0.2000 QUV   11 12", "orderrec 1.0000 QUV   11 12",
          "orderrec 8 PST   11 12"}},
        {"amounts without a blank and plain-text quantities give nothing",
         SortedJson::array(
             {action(8, "claim", kPool, {{"asset", asset("12")}, {"quantity", "4.0000 QUV"}, {"bill_id", "3"}})}),
         {}},
        {"no actions", SortedJson::array(), {}},
    };
    // Whole lists are compared, so an extra, missing or reordered record fails the case named in
    // the message.
    for (const auto& c : cases) EXPECT_EQ(flatten(c.actions), c.want) << c.what;
}

TEST(AssetRecords, JsonKeysInTheirOrder) {
    // There is no order info here, so the bill comes from the action's own bill_id and the order
    // stays empty.
    auto decoded = chain::indexer::decode_tokens_actions(
        SortedJson::array({action(1, "increase", kPool, {{"asset", asset("3.0000 QUV")}, {"bill_id", "4"}})}));
    ASSERT_TRUE(decoded.ok());
    auto records = flatten_token_actions(*decoded, kPool);
    // Stops the test before records[0] is read from an empty list.
    ASSERT_EQ(records.size(), 1u);
    // Compared as text because the key order is part of the answer and is not alphabetical. The
    // sender is reduced to its id while the receiver stays an object, and "3.0000 QUV" is split
    // into quantity and assetType.
    EXPECT_EQ(
        web::dump(to_json(records[0])),
        R"({"account_from":"poolaccount1","account_to":{"id":"someone"},"contract_action":"quv.token/increase",)"
        R"("name":"increase","quantity":"3.0000","assetType":"QUV","pst_quantity":"","pst_asset_type":"",)"
        R"("trx_id":"trx1","block_num":"100","block_time":"2024-01-02T03:04:05.000","id":1,)"
        R"("createdAt":"2024-01-02T03:04:05Z","record_type":"increase","bill_id":"4","order_id":"","rec_type":""})");
}

}  // namespace
}  // namespace jox::api::miner
