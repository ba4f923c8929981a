// Table reads of the token contract and the account lookup against the stand-in node.
#include <gtest/gtest.h>

#include "chain/crypto/name.hpp"
#include "chain_fixture.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

using testing::ChainRig;
using testing::kPoolAccount;

uint64_t name(const char* text) { return name_from_string(text).value(); }

SortedJson balance_row(const char* quantity) {
    return {{"balance", {{"quantity", quantity}, {"contract", "lorvessa"}}}};
}

// The rows sit in a map ordered by key, so key 1 (QUV) has to come out before key 2 (PST). The
// second amount has no decimals, which the parser must accept as well.
TEST(ChainTables, BalancesInRowOrderFromTheAccountsTable) {
    ChainRig rig;
    rig.node.set_table(kPoolAccount, "accounts", {{1, balance_row("10.0000 QUV")}, {2, balance_row("3 PST")}});
    auto balances = rig.account()->get_balance();
    ASSERT_TRUE(balances.ok()) << balances.message();
    ASSERT_EQ(balances->size(), 2u);
    EXPECT_EQ((*balances)[0].symbol, "QUV");
    EXPECT_EQ((*balances)[0].amount, 10);
    EXPECT_EQ((*balances)[1].symbol, "PST");
    EXPECT_EQ((*balances)[1].amount, 3);
    // The whole body is compared, so an added member such as a limit or a bound would fail the
    // test. The scope is the pool account, while the code is the token contract.
    EXPECT_EQ(rig.node.bodies("get_table_rows").at(0),
              SortedJson::parse(R"({"code":"quv.token","scope":"poolaccount1","table":"accounts","json":true})"));
}

// The quantity "7" has no blank to split at. Reading stops at that row without an error: row 1 is
// kept, and row 3 is dropped although it is well formed. Callers therefore can't take ok() as
// proof that they got the complete list.
TEST(ChainTables, BalanceWithoutBlankKeepsTheRowsBefore) {
    ChainRig rig;
    rig.node.set_table(kPoolAccount, "accounts",
                       {{1, balance_row("1.5000 QUV")}, {2, balance_row("7")}, {3, balance_row("3 PST")}});
    auto balances = rig.account()->get_balance();
    ASSERT_TRUE(balances.ok());
    ASSERT_EQ(balances->size(), 1u);
    // 1.5 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ((*balances)[0].amount, 1.5);
}

// The balance request carries no limit, so the node cuts the answer at ten rows. Twelve are stored
// and ten arrive, which also shows that get_balance takes one page and does not ask for the
// remaining two.
TEST(ChainTables, TheNodesDefaultRowLimitApplies) {
    ChainRig rig;
    std::map<uint64_t, SortedJson> rows;
    for (uint64_t i = 0; i < 12; ++i) rows[i] = balance_row("1 PST");
    rig.node.set_table(kPoolAccount, "accounts", rows);
    auto balances = rig.account()->get_balance();
    ASSERT_TRUE(balances.ok());
    EXPECT_EQ(balances->size(), 10u);
}

// The rates, weight and stake rate arrive as texts and must still be read as numbers, and a member
// the reader doesn't know must not make the row fail. The two neighbour rows hold nothing but a
// miner; the key range has to leave them out, or the size check of one row fails.
TEST(ChainTables, MakerRowWithNumbersWrittenAsTexts) {
    ChainRig rig;
    rig.node.set_table("quv.token", "quvmaker",
                       {{name("aaaa"), {{"miner", "aaaa"}}},
                        {name(kPoolAccount),
                         {{"miner", kPoolAccount},
                          {"current_rate", "0.5"},
                          {"miner_rate", "0.25"},
                          {"total_weight", "100"},
                          {"total_staked", {{"quantity", "20.0000 QUV"}, {"contract", "lorvessa"}}},
                          {"benchmark_stake_rate", "9223372036854775807"},
                          {"extra_member",
                           [] {
                               return SortedJson::array({1, 2});
                           }()}}},
                        {name("zzzz"), {{"miner", "zzzz"}}}});
    auto makers = rig.account()->get_quv_maker();
    ASSERT_TRUE(makers.ok()) << makers.message();
    ASSERT_EQ(makers->size(), 1u);
    EXPECT_EQ((*makers)[0].miner, kPoolAccount);
    // This is the largest signed 64-bit value, so the text must be accepted right up to the end of
    // that range.
    EXPECT_EQ((*makers)[0].benchmark_stake_rate, 9223372036854775807);
    EXPECT_EQ((*makers)[0].total_staked.quantity, "20.0000 QUV");
    auto body = rig.node.bodies("get_table_rows").at(0);
    // Equal bounds make an inclusive range of one key. They travel as the account's text, while
    // the rows above are stored under the number that name() derives from the same text.
    EXPECT_EQ(body["lower_bound"], kPoolAccount);
    EXPECT_EQ(body["upper_bound"], kPoolAccount);
    // The maker query leaves the order at the node's default, unlike get_challenge, which sends
    // reverse as true.
    EXPECT_FALSE(body.contains("reverse"));
}

// The row "other" has no value member and lies outside the requested range, so one rate is
// expected. The market table is then read through the same account object.
TEST(ChainTables, BenchmarkRateAndInnerMarket) {
    ChainRig rig;
    rig.node.set_table("quv.token", "quvconfig",
                       {{name("bmrate"), {{"key", "bmrate"}, {"value", 400}}}, {name("other"), {{"key", "other"}}}});
    // The table is spelled as the getter requests it; changing the spelling on one side alone
    // would leave the getter without these rows.
    rig.node.set_table("quv.token", "innermarker",
                       {{0,
                         {{"tokenx", {{"quantity", "1.0000 QUV"}, {"contract", "lorvessa"}}},
                          {"tokeny", {{"quantity", "9 PST"}, {"contract", "lorvessa"}}}}}});
    auto account = rig.account();
    auto rates = account->get_bm_rate();
    ASSERT_TRUE(rates.ok()) << rates.message();
    ASSERT_EQ(rates->size(), 1u);
    EXPECT_EQ((*rates)[0].value, 400);
    // Index 0 is the request of get_bm_rate, the first call on this rig; requests made later are
    // appended behind it.
    auto body = rig.node.bodies("get_table_rows").at(0);
    EXPECT_EQ(body["lower_bound"], "bmrate");
    EXPECT_EQ(body["upper_bound"], "bmrate");
    auto market = account->get_inner_marker();
    ASSERT_TRUE(market.ok()) << market.message();
    ASSERT_EQ(market->size(), 1u);
    EXPECT_EQ((*market)[0].tokeny.quantity, "9 PST");
}

// The price comes from the last row alone. With "0.0120" and "0.0150" the answer is 0.015, but
// with "0.0150" and "bad" it is 0: a text that is no number does not fall back to the row before.
// An empty table gives 0 too, and all of these are ok(), so a price of 0 can mean that there is no
// usable price.
TEST(ChainTables, BenchmarkPriceIsTheLastRowsNumber) {
    struct Case {
        std::vector<const char*> prices;
        double want;
    } cases[] = {{{"0.0120", "0.0150"}, 0.015}, {{"n/a"}, 0}, {{}, 0}, {{"0.0150", "bad"}, 0}};
    for (const auto& c : cases) {
        // A new rig per case keeps the rows of one case out of the next.
        ChainRig rig;
        std::map<uint64_t, SortedJson> rows;
        uint64_t key = 0;
        // The keys count up from 0, so the last text in the list gets the highest key and ends up
        // in the last row. The prices list holds other numbers on purpose of the check: reading it
        // instead would give 0.01 or 0.02, not 0.015.
        for (const char* p : c.prices) rows[key++] = {{"prices", {"0.01", "0.02"}}, {"benchmark_price", p}};
        rig.node.set_table("quv.token", "bcprice", rows);
        auto price = rig.account()->get_bc_price();
        ASSERT_TRUE(price.ok()) << price.message();
        EXPECT_DOUBLE_EQ(*price, c.want);
    }
}

// The order number selects rows by table key, sent as both bounds. Of the keys 41, 42 and 43 just
// the middle one may come back, recognisable by its state 3 and its own date.
TEST(ChainTables, ChallengesOfOneOrderNewestKeyFirst) {
    ChainRig rig;
    auto challenge = [](const char* date, const char* state) {
        // Every row made here says order_id "42", so that member can't tell the three apart; the
        // single result proves that the key range did the selecting. Numbers are mixed as texts
        // and plain numbers, and the reader has to take both forms.
        return SortedJson{{"order_id", "42"},
                          {"pre_merkle_root", ""},
                          {"pre_data_block_count", 0},
                          {"merkle_root", "ab"},
                          {"data_block_count", "12"},
                          {"merkle_submitter", "poolaccount1"},
                          {"data_id", "4294967297"},
                          {"hash_data", "ff"},
                          {"challenge_times", 1},
                          {"nonce", "cid-1-2"},
                          {"state", state},
                          {"user_lock", {{"quantity", "1 PST"}, {"contract", "lorvessa"}}},
                          {"miner_pay", {{"quantity", "0.1000 QUV"}, {"contract", "lorvessa"}}},
                          {"challenge_date", date},
                          {"challenger", "quvchecker"}};
    };
    rig.node.set_table("quv.token", "quchallenge",
                       {{41, challenge("2024-01-01T00:00:00", "0")},
                        {42, challenge("2024-01-02T00:00:00.500Z", "3")},
                        {43, challenge("x", "0")}});
    auto rows = rig.account()->get_challenge("42");
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].order_id, 42);
    // 4294967297 is 2^32 + 1, which would shrink to 1 if it passed through a 32-bit integer.
    EXPECT_EQ((*rows)[0].data_id, 4294967297);
    EXPECT_EQ((*rows)[0].state, 3);
    EXPECT_EQ((*rows)[0].challenge_date, "2024-01-02T00:00:00.500Z");  // times are kept as written
    auto body = rig.node.bodies("get_table_rows").at(0);
    // Here the scope is the token contract itself, not the pool account as in the accounts table.
    // The order number stays a text in both bounds.
    EXPECT_EQ(body, SortedJson::parse(R"({"code":"quv.token","scope":"quv.token","table":"quchallenge",)"
                                      R"("lower_bound":"42","upper_bound":"42","reverse":true,"json":true})"));
}

// The answer holds members the checks ignore, among them a null voter_info, and none of them may
// stop the parsing. The owner permission lacks accounts, waits and linked_actions, so these lists
// have to be optional.
TEST(ChainTables, AccountLookupKeepsWhatThePoolReads) {
    ChainRig rig;
    rig.node.set_account("buyer1", SortedJson::parse(R"({
        "account_name": "buyer1", "head_block_num": "4294967296", "head_block_time": "2024-01-01T00:00:00.000",
        "privileged": false, "last_code_update": "1970-01-01T00:00:00.000", "created": "2023-01-01T00:00:00.000",
        "ram_quota": 9000, "cpu_limit": {"used": 1, "available": 2, "max": 3}, "voter_info": null,
        "permissions": [
          {"perm_name": "active", "parent": "owner",
           "required_auth": {"threshold": 1, "keys": [{"key": "QU6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV", "weight": 1}],
                             "accounts": [], "waits": []},
           "linked_actions": [{"account": "quv.token", "action": "bill"}, {"account": "quv.token"}]},
          {"perm_name": "owner", "parent": "",
           "required_auth": {"threshold": 1, "keys": [{"key": "QU8kcRq1EgGTTdMNcNB6pLk5DK6mBwVgEePfN3Qt6uKp1HP5RTkE", "weight": 1}]}}
        ]})"));
    auto found = rig.account()->get_order_account("buyer1");
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->account_name, "buyer1");
    // 4294967296 is 2^32, written as a text in the answer; cut to 32 bits it would become 0.
    EXPECT_EQ(found->head_block_num, 4294967296);
    ASSERT_EQ(found->permissions.size(), 2u);
    // The second linked action has no action member and still counts as an entry.
    EXPECT_EQ(found->permissions[0].linked_actions.size(), 2u);
    EXPECT_EQ(found->permissions[1].perm_name, "owner");
    EXPECT_EQ(found->permissions[1].required_auth.keys.at(0).key,
              "QU8kcRq1EgGTTdMNcNB6pLk5DK6mBwVgEePfN3Qt6uKp1HP5RTkE");
    EXPECT_EQ(rig.node.bodies("get_account").at(0), SortedJson::parse(R"({"account_name":"buyer1"})"));

    // No such account was set on the node, which answers with status 500. The status has to appear
    // in the message, as that is how this failure can be told from others.
    auto missing = rig.account()->get_order_account("nobody");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("500"), std::string::npos) << missing.message();
}

// One canned reply serves whichever table is asked for, so each getter also meets rows meant for
// another. The flags say which of the three must fail. A missing member is tolerated, a member of
// the wrong type is not: {"key":"bmrate","value":true} breaks the rate, while balance and price,
// which find nothing of theirs in the row, stay ok().
TEST(ChainTables, BadNodeAnswersAreErrorsWithEmptyResults) {
    struct Case {
        const char* label;
        test::HttpReply reply;
        bool balance_fails, rate_fails, price_fails;
    } cases[] = {
        {"status 500",
         {500, "application/json", test::node_error_body(3060003, "x", "table query", "no table"), {}},
         true,
         true,
         true},
        {"malformed json", {200, "application/json", "{\"rows\":[", {}}, true, true, true},
        {"rows not a list", {200, "application/json", "{\"rows\":{}}", {}}, true, true, true},
        {"balance not an object",
         {200, "application/json", "{\"rows\":[{\"balance\":\"1 PST\"}]}", {}},
         true,
         false,
         false},
        {"value of wrong type",
         {200, "application/json", "{\"rows\":[{\"key\":\"bmrate\",\"value\":true}]}", {}},
         false,
         true,
         false},
        {"price of wrong type",
         {200, "application/json", "{\"rows\":[{\"benchmark_price\":0.5,\"value\":[]}]}", {}},
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        ChainRig rig;
        rig.node.override_endpoint("get_table_rows", c.reply);
        auto account = rig.account();
        auto balances = account->get_balance();
        EXPECT_EQ(balances.ok(), !c.balance_fails) << c.label;
        // The last two cases get here: their row has no balance member, so there is no quantity to
        // split and the list stays empty.
        if (balances.ok()) {
            EXPECT_TRUE(balances->empty()) << c.label;  // the row without a blank is a fault
        }
        EXPECT_EQ(account->get_bm_rate().ok(), !c.rate_fails) << c.label;
        EXPECT_EQ(account->get_bc_price().ok(), !c.price_fails) << c.label;
    }
}

TEST(ChainTables, NodeDownAndSlowNodeAreErrors) {
    // The rig is held by pointer so that it can be destroyed in mid-test. The account object is
    // used after that, so it must not lean on memory owned by the rig.
    auto down = std::make_unique<ChainRig>();
    auto account = down->account();
    down.reset();
    EXPECT_FALSE(account->get_challenge("1").ok());
    EXPECT_FALSE(account->get_order_account("buyer1").ok());

    ChainRig slow(1);
    // The table reply is well formed and empty, so the delay is what has to make the maker call
    // fail.
    slow.node.override_endpoint("get_table_rows", {200, "application/json", "{\"rows\":[]}", std::chrono::seconds(20)});
    slow.node.override_endpoint("get_account", {200, "application/json", "{}", std::chrono::seconds(20)});
    // Both limits, 2 seconds and 300 milliseconds, are far below the 20 seconds the node waits, so
    // the calls must give up before an answer arrives.
    auto limited = slow.account(kPoolAccount, system_now, {std::chrono::seconds(2), std::chrono::milliseconds(300)});
    EXPECT_FALSE(limited->get_quv_maker().ok());
    EXPECT_FALSE(limited->get_order_account("buyer1").ok());
}

// A default-constructed AccountInfo has no pool account, and its getters answer with ok() and an
// empty value, or 0 for the price. A caller can't tell this from an empty table by the status
// alone.
TEST(ChainTables, NoPoolAccountGivesEmptyResultsWithoutError) {
    AccountInfo empty;
    auto balances = empty.get_balance();
    ASSERT_TRUE(balances.ok());
    EXPECT_TRUE(balances->empty());
    // The && matters: the second call's result is dereferenced after the first one has reported
    // ok().
    EXPECT_TRUE(empty.get_quv_maker().ok() && empty.get_quv_maker()->empty());
    EXPECT_TRUE(empty.get_bm_rate().ok() && empty.get_bm_rate()->empty());
    EXPECT_TRUE(empty.get_bc_price().ok() && *empty.get_bc_price() == 0);
    EXPECT_TRUE(empty.get_inner_marker().ok() && empty.get_inner_marker()->empty());
    EXPECT_TRUE(empty.get_challenge("1").ok() && empty.get_challenge("1")->empty());
    auto found = empty.get_order_account("buyer1");
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found->account_name.empty());
}

}  // namespace
}  // namespace jox::chain
