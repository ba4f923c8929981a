// History-indexer queries against the stand-in indexer, which tokenizes every query it receives.
#include <algorithm>

#include <gtest/gtest.h>

#include "chain/indexer_json.hpp"
#include "chain_fixture.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

using testing::ChainRig;
using testing::fixed_time;
using testing::kPoolAccount;

// Compares whole string literals, so a name that is merely part of a longer literal does not
// count.
size_t count_of(const std::vector<std::string>& items, const std::string& value) {
    return static_cast<size_t>(std::count(items.begin(), items.end(), value));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One incentive record nested as the indexer nests it, under rawData.act.data. The bill id is a
// text here, although the methods under test take it as a number.
SortedJson incentive(const char* bill_id, const char* quantity, const char* trx) {
    return {{"rawData",
             {{"act",
               {{"data",
                 {{"bill_id", bill_id},
                  {"owner", kPoolAccount},
                  {"inc", {{"quantity", quantity}, {"contract", "lorvessa"}}}}}}},
              {"block_time", "2024-01-02T03:04:05.000"},
              {"trx_id", trx}}}};
}

// A full token action in which only the data and the creation time vary. It carries a null
// "except" and an undeclared key, so decoding has to get past both.
SortedJson token_action(SortedJson data, const char* created_at = "2024-01-02T03:04:05.000Z") {
    return {{"account_from", {{"id", kPoolAccount}}},
            {"account_to", {{"id", "quv.token"}}},
            {"contract_action", "quv.token/increase"},
            {"action",
             {{"rawData",
               {{"action_ordinal", "1"},
                {"receipt",
                 {{"receiver", "quv.token"}, {"auth_sequence", SortedJson::array({SortedJson::array({"p", 5})})}}},
                {"act",
                 {{"account", "quv.token"},
                  {"name", "increase"},
                  {"authorization", {{{"actor", kPoolAccount}, {"permission", "active"}}}},
                  {"data", data}}},
                {"context_free", false},
                {"account_ram_deltas", {{{"account", kPoolAccount}, {"delta", "128"}}}},
                {"except", nullptr},
                {"trx_id", "abcd"},
                {"not_declared", 5}}}}},
            {"id", 3},
            {"createdAt", created_at}};
}

TEST(ChainIndexer, CountAndPageShareThePoolsFilter) {
    ChainRig rig;
    rig.indexer.set_field("count_tokens_action", 17);
    // The two rows give the quantity in different shapes, first as an object with a contract and
    // then as a plain text.
    rig.indexer.set_field(
        "find_tokens_action",
        SortedJson::array({token_action({{"owner", kPoolAccount},
                                         {"quantity", {{"quantity", "1.0000 QUV"}, {"contract", "lorvessa"}}}}),
                           token_action({{"quantity", "2.0000 QUV"}, {"order_id", "9"}})}));
    auto account = rig.account();
    auto count = account->get_asset_account_count();
    ASSERT_TRUE(count.ok()) << count.message();
    EXPECT_EQ(*count, 17);
    auto page = account->get_asset_account(10, 20);
    ASSERT_TRUE(page.ok()) << page.message();
    ASSERT_EQ(page->size(), 2u);
    const auto& first = (*page)[0];
    EXPECT_EQ(first.account_from.id, kPoolAccount);
    EXPECT_EQ(first.account_to, SortedJson({{"id", "quv.token"}}));
    // An object fills quantity and leaves quantity_text empty; a plain text does the reverse. Code
    // that reads amounts has to look at both fields.
    EXPECT_EQ(first.action.raw_data.act.data.quantity.quantity, "1.0000 QUV");
    EXPECT_TRUE(first.action.raw_data.act.data.quantity_text.empty());
    EXPECT_EQ((*page)[1].action.raw_data.act.data.quantity_text, "2.0000 QUV");
    EXPECT_TRUE((*page)[1].action.raw_data.act.data.quantity.quantity.empty());
    EXPECT_EQ(first.action.raw_data.receipt.auth_sequence.size(), 1u);
    EXPECT_EQ(first.action.raw_data.account_ram_deltas.at(0).delta, "128");
    EXPECT_EQ(first.id, 3);

    auto queries = rig.indexer.queries();
    ASSERT_EQ(queries.size(), 2u);
    // Both queries have to carry the same filter literals. If the filter changed in only one of
    // them, the count would no longer match the rows that can be paged through.
    for (const auto& q : queries) {
        EXPECT_EQ(q.content_type, "application/graphql");
        EXPECT_EQ(count_of(q.strings, kPoolAccount), 3u) << q.text;
        EXPECT_EQ(count_of(q.strings, "quv.token/assetcharec"), 1u);
        EXPECT_EQ(count_of(q.strings, "quv.token/orderrec1"), 1u);
    }
    EXPECT_EQ(queries[0].field, "count_tokens_action");
    EXPECT_EQ(queries[1].field, "find_tokens_action");
    // The call was get_asset_account(10, 20): the limit comes first and the skip second, the
    // opposite of their order in the query.
    EXPECT_TRUE(contains(queries[1].text, "skip: 20, limit: 10")) << queries[1].text;
    // The id as a second sort key gives rows with the same createdAt a fixed order, which paging
    // by skip relies on.
    EXPECT_TRUE(contains(queries[1].text, "order: \"-createdAt,id\"")) << queries[1].text;
}

TEST(ChainIndexer, OrdersBoughtAndSold) {
    ChainRig rig;
    SortedJson order{{"id", "77"},
                     {"user", {{"id", "buyer1"}}},
                     {"miner", {{"id", kPoolAccount}}},
                     {"bill", {{"id", "15"}}},
                     {"created_time", "2024-01-01T00:00:00Z"},
                     {"epoch", 3},
                     {"state", 1},
                     {"price_amount", "0.0120 QUV"},
                     {"createdAt", "2024-01-01T00:00:00.123Z"}};
    // One canned answer serves both calls. The double does not apply the where clause, so this
    // order comes back as bought even though its user is buyer1; the checks on the query text are
    // what tell the two calls apart.
    rig.indexer.set_field("find_order", SortedJson::array({order}));
    auto account = rig.account();
    auto bought = account->get_orders_info();
    ASSERT_TRUE(bought.ok()) << bought.message();
    ASSERT_EQ(bought->size(), 1u);
    EXPECT_EQ((*bought)[0].id, "77");
    EXPECT_EQ((*bought)[0].epoch, 3);
    auto sold = account->get_selling_orders_info();
    ASSERT_TRUE(sold.ok()) << sold.message();
    ASSERT_EQ(sold->size(), 1u);
    EXPECT_EQ((*sold)[0].user.id, "buyer1");
    EXPECT_EQ((*sold)[0].bill.id, "15");
    EXPECT_EQ((*sold)[0].price_amount, "0.0120 QUV");
    auto queries = rig.indexer.queries();
    // The pool is the user of the orders it bought and the miner of those it sold.
    EXPECT_TRUE(contains(queries[0].text, "where: {user_id: \"poolaccount1\"}")) << queries[0].text;
    EXPECT_TRUE(contains(queries[1].text, "where: {miner_id: \"poolaccount1\"}")) << queries[1].text;
    EXPECT_TRUE(contains(queries[1].text, "order: \"-created_time,id\"")) << queries[1].text;
}

TEST(ChainIndexer, ActiveAndUnmatchedBills) {
    ChainRig rig;
    // The time fields deliberately differ in form: updatedAt has an offset, and expire_on has no
    // zone at all. The latter is kept as a plain text, whereas a createdAt without a zone is an
    // error.
    SortedJson bill{{"owner", kPoolAccount},
                    {"state", "active"},
                    {"created_time", "2024-01-01T00:00:00Z"},
                    {"unmatched_amount", "5"},
                    {"matched_amount", "0"},
                    {"id", "15"},
                    {"price", 120},
                    {"createdAt", "2024-01-01T00:00:00Z"},
                    {"updatedAt", "2024-01-01T00:00:00+08:00"},
                    {"expire_on", "2024-02-01T00:00:00"},
                    {"deposit_ratio", "2"},
                    {"maker", {{"benchmark_stake_rate", 400}}}};
    rig.indexer.set_field("find_bill", SortedJson::array({bill}));
    // The clock is fixed because the query for unmatched bills contains a time worked out from it.
    auto account = rig.account(kPoolAccount, [] { return fixed_time(2024, 1, 1); });
    auto active = account->get_bill_ids();
    ASSERT_TRUE(active.ok()) << active.message();
    ASSERT_EQ(active->size(), 1u);
    EXPECT_EQ((*active)[0].maker.benchmark_stake_rate, 400);
    EXPECT_EQ((*active)[0].expire_on, "2024-02-01T00:00:00");
    auto unmatched = account->get_un_bill_ids();
    ASSERT_TRUE(unmatched.ok()) << unmatched.message();
    auto queries = rig.indexer.queries();
    // get_bill_ids asks for everything in one query, while get_un_bill_ids takes the first ten
    // rows.
    EXPECT_FALSE(contains(queries[0].text, "limit")) << queries[0].text;
    EXPECT_TRUE(contains(queries[1].text, "skip: 0, limit: 10")) << queries[1].text;
    EXPECT_TRUE(contains(queries[1].text, "unmatched_amount: {ne: 0}")) << queries[1].text;
    // The cut-off is 168 days after the fixed clock: 1 January 2024 gives 17 June 2024, written in
    // the indexer's form with a Z.
    EXPECT_EQ(count_of(queries[1].strings, "2024-06-17T00:00:00Z"), 1u) << queries[1].text;
}

TEST(ChainIndexer, IncentiveSumAndDetailOfOneBill) {
    ChainRig rig;
    // The records after the first two each break one condition: t3 is in PST, t4 belongs to bill
    // 70, t5 has a blank quantity, and t6 has a number that is not finite.
    rig.indexer.set_field(
        "find_bill",
        SortedJson::array(
            {{{"id", "7"},
              {"action", SortedJson::array({incentive("7", "1.5000 QUV", "t1"), incentive("7", "2.2500 QUV", "t2"),
                                            incentive("7", "3 PST", "t3"), incentive("70", "9.0000 QUV", "t4"),
                                            incentive("7", "   ", "t5"), incentive("7", "inf QUV", "t6")})}}}));
    auto account = rig.account();
    auto total = account->get_token_record_amount(7);
    ASSERT_TRUE(total.ok()) << total.message();
    // 1.5000 + 2.2500 from t1 and t2; the other four records add nothing. The sum is compared as a
    // Decimal, so no floating-point tolerance is needed.
    EXPECT_EQ(*total, Decimal::parse("3.75").value());
    auto detail = account->get_token_record_amount_detail(7);
    ASSERT_TRUE(detail.ok()) << detail.message();
    // The detail keeps t1, t2 and t3 and leaves out the other bill's record, the blank one and the
    // infinite one.
    ASSERT_EQ(detail->size(), 3u);
    EXPECT_EQ(
        (*detail)[0],
        SortedJson({{"bill_id", "7"}, {"amount", 1.5}, {"block_time", "2024-01-02T03:04:05.000"}, {"trx_id", "t1"}}));
    EXPECT_EQ((*detail)[1]["amount"], 2.25);
    // The PST record stays in the list but has no amount key, so a reader must test for the key
    // before using it.
    EXPECT_FALSE((*detail)[2].contains("amount"));
    EXPECT_EQ((*detail)[2]["trx_id"], "t3");
    auto query = rig.indexer.queries().at(0).text;
    // The bill id goes into the query as a bare number, not as a quoted literal.
    EXPECT_TRUE(contains(query, "where: {id: 7}")) << query;
    EXPECT_TRUE(contains(query, "\"quv.token/incentiverec\"")) << query;
}

TEST(ChainIndexer, NoRecordsIsEmptyWithoutError) {
    ChainRig rig;
    rig.indexer.set_field("find_bill", SortedJson::array());
    auto account = rig.account();
    // An empty list of bills gives a zero total and an empty detail, both ok, so having no records
    // is not treated as a failure.
    auto total = account->get_token_record_amount(7);
    ASSERT_TRUE(total.ok());
    EXPECT_TRUE(total->is_zero());
    auto detail = account->get_token_record_amount_detail(7);
    ASSERT_TRUE(detail.ok());
    EXPECT_TRUE(detail->empty());
    // No find_order value was set on the rig. A null field counts as an empty list, whereas a null
    // "data" around it is an error.
    auto orders = account->get_orders_info();  // field answered null
    ASSERT_TRUE(orders.ok()) << orders.message();
    EXPECT_TRUE(orders->empty());
    // The count field was not set either, and its null reads as 0.
    auto count = account->get_asset_account_count();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, 0);
}

TEST(ChainIndexer, OrderIdsOfThePoolsIncreaseAndRedemptionRecords) {
    ChainRig rig;
    // Four actions cover the ways an order id can appear: valid, missing, not a number, and the
    // largest uint64.
    rig.indexer.set_field(
        "find_tokens_action",
        SortedJson::array({token_action({{"order_id", "12"}}), token_action({{"owner", kPoolAccount}}),
                           token_action({{"order_id", "x1"}}), token_action({{"order_id", "18446744073709551615"}})}));
    auto ids = rig.account()->get_token_action();
    ASSERT_TRUE(ids.ok()) << ids.message();
    // The action without an id and the one with "x1" are skipped without failing the call, and the
    // order of the rest is kept. The last value would not fit a signed 64-bit integer.
    EXPECT_EQ(*ids, (std::vector<uint64_t>{12, 18446744073709551615ull}));
    auto query = rig.indexer.queries().at(0);
    // Four mentions of the pool, against three in the filter for the count and the page: this
    // query has its own filter.
    EXPECT_EQ(count_of(query.strings, kPoolAccount), 4u);
    EXPECT_EQ(count_of(query.strings, "quv.token/redeemrec"), 1u);
}

TEST(ChainIndexer, AccountNamesAreEscapedInQueries) {
    // The names hold a quote, a backslash, a sequence that would close the literal and the filter
    // around it, and a line break, which a plain GraphQL string may not contain.
    for (const char* name : {"we\"ird", "back\\slash", "\"}) { x: \"", "new\nline"}) {
        ChainRig rig;
        rig.indexer.set_field("find_bill", SortedJson::array());
        auto account = rig.account(name);
        ASSERT_TRUE(account->get_bill_ids().ok()) << name;
        ASSERT_TRUE(account->get_asset_account_count().ok()) << name;
        for (const auto& q : rig.indexer.queries()) {
            // The double hands back the literals as it tokenized them, so finding the exact name
            // shows that escaping and reading cancel out. The bill filter names the account once,
            // the token action filter three times.
            EXPECT_EQ(count_of(q.strings, name), q.field == "find_bill" ? 1u : 3u) << q.text;
            // The queried field must still be one of the two intended ones; a name that broke out
            // of its literal could change it.
            EXPECT_TRUE(q.field == "find_bill" || q.field == "count_tokens_action") << q.text;
        }
    }
}

TEST(ChainIndexer, BadAnswersAreErrors) {
    struct Case {
        const char* label;
        test::HttpReply reply;
        // A fragment that the error message has to contain, so that each answer fails for its own
        // reason and not for some other one.
        const char* expect;
    } cases[] = {
        {"graphql errors",
         {200, "application/json", R"({"errors":[{"message":"Cannot query field"}],"data":null})", {}},
         "Cannot query field"},
        {"status 500", {500, "application/json", R"({"data":{}})", {}}, "500"},
        {"malformed json", {200, "application/json", R"({"data":{"find_bill":[)", {}}, "JSON"},
        {"data null", {200, "application/json", R"({"data":null})", {}}, "without data"},
        {"object where a text is declared",
         {200, "application/json", R"({"data":{"find_bill":[{"id":{"v":1}}]}})", {}},
         "id"},
        {"time not rfc 3339",
         {200, "application/json", R"({"data":{"find_bill":[{"id":"1","createdAt":"2024-01-01 00:00:00"}]}})", {}},
         "RFC 3339"},
        {"time without zone",
         {200, "application/json", R"({"data":{"find_bill":[{"id":"1","createdAt":"2024-01-01T00:00:00"}]}})", {}},
         "RFC 3339"},
        {"list of the wrong type", {200, "application/json", R"({"data":{"find_bill":{"id":"1"}}})", {}}, "list"},
    };
    // Each case gets a fresh rig. The overridden reply is used for both calls below, so it has to
    // be one that either method refuses.
    for (const auto& c : cases) {
        ChainRig rig;
        rig.indexer.override_reply(c.reply);
        auto bills = rig.account()->get_bill_ids();
        ASSERT_FALSE(bills.ok()) << c.label;
        EXPECT_TRUE(contains(bills.message(), c.expect)) << c.label << ": " << bills.message();
        // This method reads find_bill as well, through code that picks out incentive records, and
        // must also report an error here, not a zero total.
        auto total = rig.account()->get_token_record_amount(1);
        EXPECT_FALSE(total.ok()) << c.label;
    }
}

TEST(ChainIndexer, IndexerDownOrSlowIsAnErrorWithoutHanging) {
    // Held by pointer so that the servers can be destroyed while the account lives on; the account
    // shares ownership of the HTTP client and keeps only the addresses of the doubles.
    auto down = std::make_unique<ChainRig>();
    auto account = down->account();
    down.reset();
    EXPECT_FALSE(account->get_bill_ids().ok());

    ChainRig slow(1);  // the outbound client's time limit: one second
    // The reply is held back for 20 seconds, far beyond the client's limit, so the call can only
    // end in time by giving up.
    slow.indexer.override_reply({200, "application/json", R"({"data":{"find_bill":[]}})", std::chrono::seconds(20)});
    EXPECT_FALSE(slow.account()->get_selling_orders_info().ok());
}

TEST(ChainIndexer, RecordsAreWrittenBackInRecordOrder) {
    // Gives only some of the declared fields plus one unknown key, to show what decoding fills in
    // and what it drops.
    auto bills = indexer::decode_bills(SortedJson::parse(
        R"([{"id":"15","owner":"poolaccount1","state":"active","price":120,"createdAt":"2024-01-01T00:00:00Z",)"
        R"("maker":{"benchmark_stake_rate":400},"ignored":true}])"));
    ASSERT_TRUE(bills.ok()) << bills.message();
    // The comparison is on text, so field order is part of the contract. Missing times come out as
    // year 1, missing texts as empty strings, and the unknown key is gone.
    EXPECT_EQ(indexer::to_json(bills->at(0)).dump(),
              R"({"created_time":"0001-01-01T00:00:00Z","createdAt":"2024-01-01T00:00:00Z",)"
              R"("updatedAt":"0001-01-01T00:00:00Z","memo":"","id":"15","owner":"poolaccount1","state":"active",)"
              R"("unmatched_amount":"","matched_amount":"","price":120,"expire_on":"","deposit_ratio":"",)"
              R"("maker":{"benchmark_stake_rate":400}})");
    auto sold = indexer::decode_selling_orders(
        SortedJson::parse(R"([{"id":"77","user":{"id":"buyer1"},"bill":{"id":"15"},"miner":{"id":"poolaccount1"}}])"));
    ASSERT_TRUE(sold.ok()) << sold.message();
    auto written = indexer::to_json(sold->at(0));
    // Sold orders start with the id, while bought orders below start with createdAt: the two
    // record types are written in different field orders.
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(written["user"], SortedJson({{"id", "buyer1"}}));
    EXPECT_EQ(written["bill"]["id"], "15");
    auto bought = indexer::decode_orders(SortedJson::parse(R"([{"id":"78","epoch":2,"state":1}])"));
    ASSERT_TRUE(bought.ok()) << bought.message();
    auto order = indexer::to_json(bought->at(0));
    EXPECT_EQ(order.begin().key(), "createdAt");
    EXPECT_EQ(order["id"], "78");
    EXPECT_EQ(order["epoch"], 2);
}

TEST(ChainIndexer, NoPoolAccountGivesEmptyResultsWithoutError) {
    AccountInfo empty;
    // The ok() test stands before the && so that the value of a failed result is never read. Each
    // expression calls the method twice, which also shows that a repeated call on the empty object
    // gives the same answer.
    EXPECT_TRUE(empty.get_asset_account_count().ok() && *empty.get_asset_account_count() == 0);
    EXPECT_TRUE(empty.get_asset_account(10, 0).ok() && empty.get_asset_account(10, 0)->empty());
    EXPECT_TRUE(empty.get_orders_info().ok() && empty.get_orders_info()->empty());
    EXPECT_TRUE(empty.get_selling_orders_info().ok() && empty.get_selling_orders_info()->empty());
    EXPECT_TRUE(empty.get_bill_ids().ok() && empty.get_bill_ids()->empty());
    EXPECT_TRUE(empty.get_un_bill_ids().ok() && empty.get_un_bill_ids()->empty());
    EXPECT_TRUE(empty.get_token_action().ok() && empty.get_token_action()->empty());
    EXPECT_TRUE(empty.get_token_record_amount(1).ok() && empty.get_token_record_amount(1)->is_zero());
    EXPECT_TRUE(empty.get_token_record_amount_detail(1).ok() && empty.get_token_record_amount_detail(1)->empty());
}

}  // namespace
}  // namespace jox::chain
