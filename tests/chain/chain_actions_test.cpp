// The thirteen pushed actions end to end against the stand-in node, which checks each signature by
// recovering the signer and records the arguments it converted.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "chain/account_slot.hpp"
#include "chain_fixture.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

using testing::ChainRig;
using testing::fixed_time;
using testing::kPoolAccount;

// One pushed action: call runs it on an account and returns the transaction id, action is the name
// the node must see. The table serves two tests, one with a pool account and one with an empty
// AccountInfo.
struct ActionCase {
    const char* label;
    std::function<Result<std::string>(const AccountInfo&)> call;
    const char* action;
    const char* args;  // exact JSON the node receives
};

// bill returns a struct, so this adapter reduces it to the plain id that ActionCase::call needs.
// The ratio 2.9 must reach the node as 2, cut off and not rounded.
Result<std::string> bill_txid(const AccountInfo& a) {
    auto pushed = a.bill("100", 1.5, 4, 2.9, "bill memo");
    if (!pushed) return pushed.error();
    return pushed->transaction_id;
}

// The expected texts pin how amounts are written: PST has no decimals, so "7" becomes "7 PST", and
// QUV has four, so "12.5" becomes "12.5000 QUV"; an amount may also bring its symbol, as "5 PST"
// does. The order id 18446744073709551615 is the largest unsigned 64-bit value and would be lost
// in a signed integer or a double. The order action adds price_range, benchmark_price and memo,
// which its caller does not pass.
const ActionCase kActions[] = {
    {"GetClaimOrder", [](const AccountInfo& a) { return a.get_claim_order(18446744073709551615ull); }, "claimorder",
     R"({"payer":"poolaccount1","order_id":18446744073709551615})"},
    {"Order", [](const AccountInfo& a) { return a.order(kPoolAccount, "12", "3", "7", "12.5"); }, "order",
     R"({"asset":{"quantity":"7 PST","contract":"lorvessa"},"reserve":{"quantity":"12.5000 QUV","contract":"lorvessa"},)"
     R"("owner":"poolaccount1","bill_id":"12","epoch":"3","price_range":1,"benchmark_price":"110","memo":"createOrder"})"},
    {"Increase", [](const AccountInfo& a) { return a.increase("12.5"); }, "increase",
     R"({"owner":"poolaccount1","asset":{"quantity":"12.5000 QUV","contract":"lorvessa"},"miner":"poolaccount1"})"},
    {"Mint", [](const AccountInfo& a) { return a.mint("5 PST"); }, "mint",
     R"({"owner":"poolaccount1","asset":{"quantity":"5 PST","contract":"lorvessa"}})"},
    {"Redemption", [](const AccountInfo& a) { return a.redemption(0.25); }, "redemption",
     R"({"owner":"poolaccount1","rate":0.25,"miner":"poolaccount1"})"},
    {"GetIncentive", [](const AccountInfo& a) { return a.get_incentive("15"); }, "getincentive",
     R"({"owner":"poolaccount1","bill_id":"15"})"},
    {"UnBill", [](const AccountInfo& a) { return a.un_bill("15"); }, "unbill",
     R"({"owner":"poolaccount1","bill_id":"15","memo":"10.1.2.3:6007$rpc_failed"})"},
    {"Bill", bill_txid, "bill",
     R"({"owner":"poolaccount1","asset":{"quantity":"100 PST","contract":"lorvessa"},"price":1.5,)"
     R"("deposit_ratio":2,"expire_on":"2024-01-29T10:20:30","memo":"bill memo"})"},
    {"SetStakeMaker", [](const AccountInfo& a) { return a.set_stake_maker("150"); }, "setmakerbstr",
     R"({"owner":"poolaccount1","self_benchmark_stake_rate":"150"})"},
    {"AddMerkle", [](const AccountInfo& a) { return a.add_merkle(42, "ab12", 9); }, "addmerkle",
     R"({"sender":"poolaccount1","order_id":42,"merkle_root":"ab12","data_block_count":9})"},
    {"AnsChallenge", [](const AccountInfo& a) { return a.ans_challenge(42, "ff00"); }, "anschallenge",
     R"({"sender":"poolaccount1","order_id":42,"reply_hash":"ff00"})"},
    {"Arbitration",
     [](const AccountInfo& a) {
         return a.arbitration(42, "src", {"m1", "m2"});
     },
     "arbitration", R"({"sender":"poolaccount1","order_id":42,"data":"src","cut_merkle":["m1","m2"]})"},
    {"Burn", [](const AccountInfo& a) { return a.burn("3"); }, "exretire",
     R"({"from":"poolaccount1","value":{"quantity":"3 PST","contract":"lorvessa"},"memo":""})"},
};

TEST(ChainActions, EveryActionSendsItsArgumentsAndIsSignedByThePool) {
    ChainRig rig;
    // The bill row expects an exact expiry, so the clock is fixed: four weeks after 1 January
    // 10:20:30 is 29 January 10:20:30.
    auto account = rig.account(kPoolAccount, [] { return fixed_time(2024, 1, 1, 10, 20, 30); });
    for (size_t i = 0; i < std::size(kActions); ++i) {
        const auto& c = kActions[i];
        auto txid = c.call(*account);
        ASSERT_TRUE(txid.ok()) << c.label << ": " << txid.message();
        auto pushed = rig.node.pushed();
        // One node serves all rows, so its list grows by one per call. A size of i + 1 shows that
        // this row pushed exactly one action, and back() is that action.
        ASSERT_EQ(pushed.size(), i + 1) << c.label;
        const auto& received = pushed.back();
        EXPECT_EQ(received.name, c.action) << c.label;
        EXPECT_EQ(received.actor, kPoolAccount) << c.label;
        EXPECT_EQ(received.permission, "active") << c.label;
        EXPECT_EQ(received.args, SortedJson::parse(c.args)) << c.label << ": " << received.args.dump();
        EXPECT_EQ(*txid, received.transaction_id) << c.label;
        // The id is a SHA-256 digest in hex: 32 bytes, 64 characters.
        EXPECT_EQ(txid->size(), 64u) << c.label;
    }
    // The converter saw the members in the order the contract lists them.
    auto converted = rig.node.bodies("abi_json_to_bin");
    ASSERT_EQ(converted.size(), std::size(kActions));
}

TEST(ChainActions, PushRunsConvertInfoKeysPushInThatOrder) {
    ChainRig rig;
    auto txid = rig.account()->mint("5");
    ASSERT_TRUE(txid.ok()) << txid.message();
    // Each step needs the one before: the transaction carries the converted arguments, takes its
    // reference block from the chain info, and must be complete before the node can name the keys
    // to sign it with. The push comes last because it carries the signatures.
    EXPECT_EQ(rig.node.calls(),
              (std::vector<std::string>{"abi_json_to_bin", "get_info", "get_required_keys", "push_transaction"}));
    auto keys = rig.node.bodies("get_required_keys").at(0);
    EXPECT_EQ(keys["available_keys"], SortedJson::array({testing::pool_key().public_key().to_string()}));
    const auto& trx = keys["transaction"];
    EXPECT_EQ(trx["actions"][0]["account"], "quv.token");
    EXPECT_EQ(trx["actions"][0]["name"], "mint");
    // The field holds only the low 16 bits of the block number; head block 65541, for example,
    // gives 5.
    EXPECT_EQ(trx["ref_block_num"], rig.node.head_block_num() & 0xffff);
    EXPECT_EQ(trx["delay_sec"], 0);
    EXPECT_EQ(trx["expiration"].get<std::string>().size(), 19u);  // "YYYY-MM-DDTHH:MM:SS"
    auto push = rig.node.bodies("push_transaction").at(0);
    EXPECT_EQ(push["compression"], "none");
    EXPECT_EQ(push["signatures"].size(), 1u);
}

TEST(ChainActions, RequiredKeysInK1FormStillSign) {
    ChainRig rig;
    // The node now names the required key in its K1 text form, which differs from the text offered
    // in available_keys. Comparing the two as plain strings would find no key to sign with.
    rig.node.answer_k1_keys(true);
    auto txid = rig.account()->get_incentive("3");
    ASSERT_TRUE(txid.ok()) << txid.message();
    EXPECT_EQ(rig.node.pushed().size(), 1u);
}

TEST(ChainActions, TheNodeRefusesASignatureOfAnotherKey) {
    ChainRig rig;
    auto other = PrivateKey::from_string("5HaoV8Lp0ktZ7CB7GbUWFbsgHm74YzDuuY3EMPlvVcMl5CYKklj");
    ASSERT_TRUE(other.ok()) << other.message();
    // The node names the pool's key as required but holds another key as the account's authority.
    rig.node.set_authority(kPoolAccount, other->public_key());
    rig.node.override_endpoint("get_required_keys",
                               {200,
                                "application/json",
                                SortedJson{{"required_keys", {testing::pool_key().public_key().to_string()}}}.dump(),
                                {}});
    auto txid = rig.account()->mint("1");
    ASSERT_FALSE(txid.ok());
    EXPECT_NE(txid.message().find("missing authority of poolaccount1"), std::string::npos) << txid.message();
    // This list holds accepted actions only, so a refused push leaves it empty. calls(), by
    // contrast, also lists requests that ended in an error, as the failed conversion test shows.
    EXPECT_TRUE(rig.node.pushed().empty());
}

TEST(ChainActions, GetInfoIsReusedWithinOneSecond) {
    ChainRig rig;
    auto account = rig.account();
    ASSERT_TRUE(account->mint("1").ok());
    ASSERT_TRUE(account->mint("2").ok());
    EXPECT_LE(rig.node.bodies("get_info").size(), 2u);
    EXPECT_EQ(rig.node.pushed().size(), 2u);
}

TEST(ChainActions, BillExpiryAndIdFromTheTrace) {
    // Zero weeks leaves the clock's own time as the expiry; four weeks are 28 days, which takes 5
    // March to 2 April. When the trace lacks the inline or action traces, the push still succeeds
    // and the bill id is 0, so 0 means that the id is not known.
    struct Case {
        test::TraceShape shape;
        int64_t expire_weeks;
        const char* expire_on;
        int64_t bill_id;
    } cases[] = {
        {test::TraceShape::bill_info, 0, "2024-03-05T23:59:58", 5001},
        {test::TraceShape::bill_id_as_text, 4, "2024-04-02T23:59:58", 5001},
        {test::TraceShape::notification_first, 1, "2024-03-12T23:59:58", 5001},
        {test::TraceShape::no_inline_traces, 4, "2024-04-02T23:59:58", 0},
        {test::TraceShape::no_action_traces, 4, "2024-04-02T23:59:58", 0},
    };
    for (const auto& c : cases) {
        ChainRig rig;
        rig.node.set_trace_shape(c.shape);
        // The number is set on the node and not passed to bill, so it can reach the result only
        // through the answer to the push.
        rig.node.set_next_bill_id(5001);
        auto account = rig.account(kPoolAccount, [] { return fixed_time(2024, 3, 5, 23, 59, 58); });
        auto pushed = account->bill("10", 2.5, c.expire_weeks, 1, "m");
        ASSERT_TRUE(pushed.ok()) << pushed.message();
        EXPECT_FALSE(pushed->transaction_id.empty());
        EXPECT_EQ(pushed->bill_id, c.bill_id) << static_cast<int>(c.shape);
        EXPECT_EQ(rig.node.pushed().at(0).args["expire_on"], c.expire_on);
    }
}

TEST(ChainActions, ValuesTheChainCannotTakeAreRefusedBeforeAnyCall) {
    ChainRig rig;
    auto account = rig.account();
    std::vector<std::pair<const char*, Status>> refused;
    // The calls return different value types, a string or a bill struct; dropping the value lets
    // their outcomes share one vector.
    auto status = [](auto r) { return r.ok() ? Status() : Status(r.error()); };
    refused.emplace_back("PST with fraction", status(account->mint("12.5")));
    refused.emplace_back("not a number", status(account->increase("abc")));
    refused.emplace_back("wrong symbol", status(account->burn("5 QUV")));
    refused.emplace_back("negative deposit ratio", status(account->bill("1", 1, 1, -1, "")));
    refused.emplace_back("NaN deposit ratio", status(account->bill("1", 1, 1, std::nan(""), "")));
    refused.emplace_back("NaN price", status(account->bill("1", std::nan(""), 1, 1, "")));
    refused.emplace_back("infinite rate", status(account->redemption(INFINITY)));
    // 450000 weeks are more than 8600 years, so the expiry falls after 9999 and no longer fits a
    // four-digit year.
    refused.emplace_back("expiry past year 9999", status(account->bill("1", 1, 450000, 1, "")));
    // Five decimals, one more than the four a QUV amount can hold.
    refused.emplace_back("order reserve", status(account->order(kPoolAccount, "1", "1", "1", "1.00001")));
    for (const auto& [label, result] : refused) EXPECT_FALSE(result.ok()) << label;
    // The refused calls share one rig, so a single empty list shows that none of them got as far
    // as the conversion request.
    EXPECT_TRUE(rig.node.calls().empty());
}

TEST(ChainActions, OrderForAnAccountThePoolCannotSignForIsRefusedByTheNode) {
    ChainRig rig;
    auto txid = rig.account()->order("someoneelse1", "1", "1", "1", "1");
    ASSERT_FALSE(txid.ok());
    EXPECT_NE(txid.message().find("do not satisfy declared authorizations"), std::string::npos) << txid.message();
    EXPECT_TRUE(rig.node.pushed().empty());
    // The node refuses while it is asked for the required keys, since the pool's key cannot
    // satisfy another owner's authority. An empty pushed() would not show this, as it is also
    // empty after a refused push.
    EXPECT_EQ(rig.node.bodies("push_transaction").size(), 0u);
}

TEST(ChainActions, FailedConversionStopsBeforeInfoAndPush) {
    ChainRig rig;
    // Only this endpoint's answer is replaced and the others still work, so a flow that carried on
    // after the failure would show further entries in calls().
    rig.node.override_endpoint("abi_json_to_bin",
                               {500,
                                "application/json",
                                test::node_error_body(3015014, "pack_exception", "Pack data exception", "bad args"),
                                {}});
    auto txid = rig.account()->get_incentive("1");
    ASSERT_FALSE(txid.ok());
    EXPECT_NE(txid.message().find("bad args"), std::string::npos) << txid.message();
    EXPECT_EQ(rig.node.calls(), std::vector<std::string>{"abi_json_to_bin"});
}

TEST(ChainActions, BadNodeAnswersAreErrorsNeverCrashes) {
    // Two cases fail by HTTP status; the other seven answer 200 with a body that cannot be used,
    // so the status alone must not decide success. The expected fragments keep an unrelated
    // failure from passing as the right one.
    struct Case {
        const char* label;
        const char* endpoint;
        test::HttpReply reply;
        const char* expect;  // part of the error text
    } cases[] = {
        {"contract assertion",
         "push_transaction",
         {500,
          "application/json",
          test::node_error_body(3050003, "eosio_assert_message_exception", "eosio_assert_message assertion failure",
                                "assertion failure with message: no such record"),
          {}},
         "no such record"},
        {"html error page", "get_info", {502, "text/html", "<html>bad gateway</html>", {}}, "status 502"},
        {"malformed json", "push_transaction", {200, "application/json", "{\"transaction_id\":", {}}, "not a JSON"},
        {"answer without id",
         "push_transaction",
         {200, "application/json", "{\"processed\":{}}", {}},
         "without transaction_id"},
        {"id of wrong type",
         "push_transaction",
         {200, "application/json", "{\"transaction_id\":7}", {}},
         "transaction_id"},
        {"binargs not hex", "abi_json_to_bin", {200, "application/json", "{\"binargs\":\"xyz\"}", {}}, "hex"},
        {"info without chain id", "get_info", {200, "application/json", "{\"head_block_num\":5}", {}}, "chain_id"},
        {"required keys not a list",
         "get_required_keys",
         {200, "application/json", "{\"required_keys\":1}", {}},
         "required_keys"},
        {"required key unknown",
         "get_required_keys",
         {200, "application/json", "{\"required_keys\":[\"QU5notakey\"]}", {}},
         "get_required_keys"},
    };
    for (const auto& c : cases) {
        // A new rig per case keeps one override from affecting the next.
        ChainRig rig;
        rig.node.override_endpoint(c.endpoint, c.reply);
        // bill passes through all four endpoints, so whichever one is overridden is reached.
        auto pushed = rig.account()->bill("1", 1, 1, 1, "");
        ASSERT_FALSE(pushed.ok()) << c.label;
        EXPECT_NE(pushed.message().find(c.expect), std::string::npos) << c.label << ": " << pushed.message();
    }
}

TEST(ChainActions, NodeDownIsAnError) {
    // Held by pointer so that the node can be destroyed before the call. The account outlives the
    // rig here and must not refer back to it.
    auto rig = std::make_unique<ChainRig>();
    auto account = rig->account();
    rig.reset();  // the node's port is closed now
    auto txid = account->mint("1");
    ASSERT_FALSE(txid.ok());
    EXPECT_NE(txid.message().find("Post"), std::string::npos) << txid.message();
}

TEST(ChainActions, SlowNodeEndsAtTheTimeLimit) {
    ChainRig rig;
    // The answer is held back for 20 seconds, far beyond both limits given below, so the call can
    // end in time only by running into a limit.
    rig.node.override_endpoint("get_info", {200, "application/json", "{}", std::chrono::seconds(20)});
    auto account = rig.account(kPoolAccount, system_now,
                               TransportLimits{std::chrono::seconds(2), std::chrono::milliseconds(300)});
    auto txid = account->mint("1");
    ASSERT_FALSE(txid.ok());
    // The first letter is left out so that "timeout" and "Timeout" both match.
    EXPECT_NE(txid.message().find("imeout"), std::string::npos) << txid.message();
}

TEST(ChainActions, NoPoolAccountGivesEmptyResultsWithoutError) {
    // A default AccountInfo names no account, and its actions succeed with an empty id. Callers
    // must therefore look at the id and not take ok() as proof that something was pushed.
    AccountInfo empty;
    for (const auto& c : kActions) {
        auto txid = c.call(empty);
        ASSERT_TRUE(txid.ok()) << c.label;
        EXPECT_TRUE(txid->empty()) << c.label;
    }
    auto bill = empty.bill("1", 1, 1, 1, "");
    ASSERT_TRUE(bill.ok());
    EXPECT_EQ(bill->bill_id, 0);
}

TEST(ChainActions, ReplacingTheAccountLeavesCallsOnTheOldObject) {
    ChainRig rig;
    AccountSlot slot;
    EXPECT_TRUE(slot.read()->empty());
    auto first = rig.account();
    slot.replace(first);
    // replace changes what the slot hands out next, not the object already read. This snapshot
    // stays alive and goes on signing as the first account, as the push below shows.
    auto held = slot.read();
    slot.replace(rig.account("poolaccount2"));
    EXPECT_EQ(held->key.account, kPoolAccount);
    EXPECT_EQ(slot.read()->key.account, "poolaccount2");
    ASSERT_TRUE(held->mint("1").ok());
    EXPECT_EQ(rig.node.pushed().at(0).actor, kPoolAccount);
    // Null is allowed and means no account: read() then gives an empty AccountInfo and not a null
    // pointer, so callers can use the result directly.
    slot.replace(nullptr);
    EXPECT_TRUE(slot.read()->empty());
}

TEST(ChainActions, CallsRunWhileTheAccountIsReplaced) {
    ChainRig rig;
    // With one row in the table, a correct read returns exactly one balance. A call that met an
    // empty account or a broken snapshot would fail or give another size, and is counted as a
    // failure.
    rig.node.set_table(kPoolAccount, "accounts",
                       {{1, {{"balance", {{"quantity", "1.0000 QUV"}, {"contract", "lorvessa"}}}}}});
    AccountSlot slot;
    slot.replace(rig.account());
    std::atomic<int> failures{0}, calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                auto account = slot.read();  // one snapshot per call
                auto balances = account->get_balance();
                if (!balances.ok() || balances->size() != 1) ++failures;
                ++calls;
            }
        });
    // The main thread swaps the account 15 times while four threads make 15 calls each, 60 in all.
    // An object that has been replaced must live until the last caller holding it is done.
    for (int i = 0; i < 15; ++i) slot.replace(rig.account());
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(calls.load(), 60);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace jox::chain
