// Publishing and withdrawing bills over real HTTP, against the chain node and daemon doubles, on every engine.
#include <gtest/gtest.h>

#include "api/support/market_rig.hpp"
#include "chain/crypto/transaction.hpp"
#include "db/query.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "frame/time_util.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "storage_miner.pb.h"

namespace jox::api::provider {
namespace {

// Publishes and withdraws bills through the admin routes and checks three things against each
// other: the answer, what the chain node double received, and the rows left in the bill table. The
// usual path finds the peer id, builds the memo, pushes one transaction, learns the new bill's id
// and writes one row. The tests then break that path step by step. What they guard throughout is
// that a bill is never pushed twice for one request, and that no row is written without a bill id
// known to belong to this very transaction. On the node double, pushes_received() counts what
// arrived and pushed() lists what was accepted.
constexpr const char* kBillBody = R"({"asset":"100","price":0.5,"expire_on":2,"deposit_ratio":0.3})";

class BillRoutes : public jox::testing::MarketRig {
protected:
    // Sets what the daemon answers when asked for its host id. An empty peer stands for a daemon
    // that answers without a usable id.
    void daemon_peer(const std::string& peer) {
        proto::HostIDReply reply;
        reply.set_peerid(peer);
        daemon.set_reply("GetHostID", reply);
    }
    // Stores the row in which the peer id is kept. An empty p2p means that the row exists but the
    // id is still to be learnt, which is not the same case as having no row.
    void detail_row(const std::string& p2p) {
        models::MPDetail detail;
        detail.p2p = p2p;
        detail.version = "v1";
        ASSERT_TRUE(db::create(db(), detail).ok());
    }
    // A failed read is recorded as a test failure before the empty list is returned, so a broken
    // query cannot pass for an empty table.
    std::vector<models::BillEntity> bills() {
        auto rows = db::Query<models::BillEntity>(db()).find();
        EXPECT_TRUE(rows.ok()) << rows.message();
        return rows.ok() ? *rows : std::vector<models::BillEntity>{};
    }
    jox::testing::HttpAnswer post_bill(const std::string& body = kBillBody) {
        return call("POST", "/api/v1/minerProvider/bill", body, admin());
    }
    // The history indexer as the chain leaves it: every bill the node accepted, from 6006 up, each with the
    // record of the action that created it.
    void index_accepted_bills() {
        // The source is a function because the list has to be made when the indexer is asked:
        // tests call this helper before the bill is pushed, and a fixed list would stay empty.
        chain.indexer.set_field_source("find_bill", [this] {
            SortedJson bills = SortedJson::array();
            // Ids are given by position among the accepted bills: the first gets 6006, the second
            // 6007. Other actions are skipped and use up no id.
            int64_t id = 6006;
            for (const auto& action : chain.node.pushed()) {
                if (action.name != "bill") continue;
                const std::string asset = action.args["asset"]["quantity"].get<std::string>();
                bills.push_back({{"owner", jox::chain::testing::kPoolAccount},
                                 {"state", "active"},
                                 {"id", std::to_string(id++)},
                                 {"unmatched_amount", asset.substr(0, asset.find(' '))},
                                 {"matched_amount", "0"},
                                 {"expire_on", action.args["expire_on"].get<std::string>() + "Z"},
                                 {"action", {{{"rawData", {{"trx_id", action.transaction_id}}}}}}});
            }
            return bills;
        });
    }
    // A refusal in the node's own error format. The routes take it as final, unlike an HTML page
    // from a gateway, which says nothing about the transaction and leads to another try.
    test::HttpReply node_refusal(const std::string& what) {
        return test::HttpReply{
            500, "application/json", test::node_error_body(3050003, "eosio_assert_message_exception", what, what), {}};
    }
};

TEST_P(BillRoutes, StoredPeerIdGoesIntoTheMemoWithoutAskingTheDaemon) {
    detail_row("peer-stored");
    chain.node.set_next_bill_id(4242);
    auto a = post_bill();
    jox::testing::expect_envelope(a, 200, "Response success");
    EXPECT_EQ(a.result_keys(), (std::vector<std::string>{"bill_id", "trx_id"}));
    ASSERT_TRUE(a.result()["bill_id"].is_string()) << a.body;
    EXPECT_EQ(a.result()["bill_id"], "4242");
    EXPECT_TRUE(daemon.calls("GetHostID").empty());

    auto pushed = chain.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "bill");
    // The memo is the publish address, a dollar sign and the peer id.
    EXPECT_EQ(pushed[0].args["memo"], "10.0.0.9:6007$peer-stored");
    EXPECT_EQ(a.result()["trx_id"], pushed[0].transaction_id);

    auto rows = bills();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.asset, "100");
    EXPECT_DOUBLE_EQ(row.price, 0.5);
    EXPECT_EQ(row.symbol, "PST");
    EXPECT_EQ(row.precision, 0);
    EXPECT_EQ(row.expire_on_week, 2);
    // The expected times come from the rig's clock and not from the real one, so they can be
    // compared exactly. An expire_on of 2 means weeks: 2 * 7 = 14 days after now, stored in UTC
    // with a trailing Z, while the 2 itself is kept in expire_on_week.
    const auto now = std::chrono::sys_seconds(std::chrono::seconds(now_.load()));
    EXPECT_EQ(row.expire_on, frame::format_utc_z(now + std::chrono::days(14)));
    EXPECT_EQ(row.expire_on.back(), 'Z');
    EXPECT_DOUBLE_EQ(row.deposit_ratio, 0.3);
    EXPECT_EQ(row.owner, chain::testing::kPoolAccount);
    EXPECT_EQ(row.transaction_id, pushed[0].transaction_id);
    EXPECT_EQ(row.bill_id, "4242");
    EXPECT_EQ(row.bill_state, 0);
    EXPECT_EQ(row.state, "active");
    EXPECT_EQ(row.current_price, "0.5000");
    EXPECT_EQ(row.unmatched_amount, "100");
    EXPECT_EQ(row.matched_amount, "0");
    EXPECT_EQ(row.benchmark_stake_rate, 0);  // no market-maker row
    EXPECT_EQ(row.order_created_at, db::Timestamp(now));
    EXPECT_EQ(row.memo, "10.0.0.9:6007$peer-stored");
    EXPECT_EQ(row.un_bill_transaction_id, "");
}

TEST_P(BillRoutes, PeerIdLearntFromTheDaemonIsStoredInTheDetailRow) {
    detail_row("");
    daemon_peer("peer-learnt");
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    // Two bills but one question: the first bill writes the learnt id into the row and the second
    // reads it from there. The version beside it must stay as it was.
    EXPECT_EQ(daemon.calls("GetHostID").size(), 1u);
    auto detail = db::Query<models::MPDetail>(db()).first();
    ASSERT_TRUE(detail.ok());
    EXPECT_EQ(detail->p2p, "peer-learnt");
    EXPECT_EQ(detail->version, "v1");
    EXPECT_EQ(bills().at(1).memo, "10.0.0.9:6007$peer-learnt");
}

TEST_P(BillRoutes, WithoutADetailRowEveryBillAsksTheDaemonAndNothingIsStored) {
    daemon_peer("peer-each-time");
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    EXPECT_EQ(daemon.calls("GetHostID").size(), 2u);
    // The learnt id is stored only in a row that already exists; publishing a bill does not create
    // one.
    EXPECT_EQ(*db::Query<models::MPDetail>(db()).count(), 0);
    EXPECT_EQ(bills().size(), 2u);
}

// An empty id and an unreachable daemon end in the same answer. Both must stop the request before
// anything is signed, since a bill on the chain with a memo lacking the peer id could not be taken
// back by an error.
TEST_P(BillRoutes, NoUsablePeerIdPushesNothing) {
    daemon_peer("");
    jox::testing::expect_envelope(post_bill(), 400, "Failed to get rpc host");
    daemon.stop();
    jox::testing::expect_envelope(post_bill(), 400, "Failed to get rpc host");
    EXPECT_TRUE(chain.node.pushed().empty());
    EXPECT_TRUE(bills().empty());
}

TEST_P(BillRoutes, UnreadableConfigurationPushesNothing) {
    // The peer id is in place, so the configuration is the only thing that can fail here.
    detail_row("peer");
    config_readable = false;
    jox::testing::expect_envelope(post_bill(), 400, "Failed to get publish address");
    EXPECT_TRUE(chain.node.pushed().empty());
}

TEST_P(BillRoutes, PriceKeepsItsDigitsAndTheCurrentPriceHasFour) {
    detail_row("peer");
    models::StakeMarkerEntity maker;
    maker.eigenvalues = "206401";
    maker.benchmark_stake_rate = 300;
    ASSERT_TRUE(db::create(db(), maker).ok());
    // The row keeps the price as sent, while the current price is rounded to four decimals:
    // 1.23456 becomes 1.2346. The stake rate of 300 comes from the row created above; without such
    // a row it is 0.
    jox::testing::expect_envelope(post_bill(R"({"asset":"7","price":1.23456,"expire_on":1,"deposit_ratio":0.5})"), 200,
                                  "Response success");
    auto row = bills().at(0);
    EXPECT_DOUBLE_EQ(row.price, 1.23456);
    EXPECT_EQ(row.current_price, "1.2346");
    EXPECT_EQ(row.benchmark_stake_rate, 300);
}

TEST_P(BillRoutes, FailedPushesAreTriedUpToThreeTimes) {
    detail_row("peer");
    // Nothing went out: the conversion found the node silent once, the second try pushes.
    chain.node.override_next("abi_json_to_bin", 1, test::HttpReply{502, "text/html", "<html>bad gateway</html>", {}});
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    EXPECT_EQ(chain.node.pushed().size(), 1u);
    EXPECT_EQ(bills().size(), 1u);

    // Three failures use up the three tries, so this request ends without a push.
    chain.node.override_next("abi_json_to_bin", 3, test::HttpReply{502, "text/html", "<html>third</html>", {}});
    auto a = post_bill();
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.envelope()["message"].get<std::string>().find("status 502"), std::string::npos) << a.body;
    // One failed and one good conversion from the first request plus three failed ones from the
    // second make five.
    EXPECT_EQ(chain.node.bodies("abi_json_to_bin").size(), 5u);
    EXPECT_EQ(chain.node.pushed().size(), 1u);
    EXPECT_EQ(bills().size(), 1u);
}

// Once the node has judged the transaction, trying again would only repeat the refusal. One push
// arrives, none is accepted, and the node's own words reach the client.
TEST_P(BillRoutes, ARefusalIsNotPushedAgain) {
    detail_row("peer");
    chain.node.override_next("push_transaction", 1, node_refusal("bill refused"));
    auto a = post_bill();
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.envelope()["message"].get<std::string>().find("bill refused"), std::string::npos) << a.body;
    EXPECT_EQ(chain.node.pushes_received(), 1);
    EXPECT_TRUE(chain.node.pushed().empty());
    EXPECT_TRUE(bills().empty());
}

// The node took the bill but its answer (with the new bill's id) was lost: the same transaction is sent
// again and confirmed as a duplicate, the id is found on the history indexer under this transaction, and
// one row is written.
TEST_P(BillRoutes, ABillWhoseAnswerWasLostIsStoredOnceWithTheIdFromTheChain) {
    detail_row("peer");
    // Has to be in place before the request: the node's answer is lost, so the indexer is the only
    // source of the new id.
    index_accepted_bills();
    chain.node.fault_next_pushes(test::PushFault::lose_answer);
    auto a = post_bill();
    jox::testing::expect_envelope(a, 200, "Response success");
    auto pushed = chain.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    // Two sends arrive but one bill is accepted, because the second send is the same transaction
    // and not a newly signed one.
    EXPECT_EQ(chain.node.pushes_received(), 2);
    EXPECT_EQ(a.result()["trx_id"], pushed[0].transaction_id);
    auto rows = bills();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transaction_id, pushed[0].transaction_id);
    EXPECT_EQ(rows[0].bill_id, "6006");
    EXPECT_EQ(a.result()["bill_id"], "6006");
}

// Two identical bills in the same second: the first goes through; the second never reaches the node (a
// gateway answers 503 to each send). The first bill, alike in owner, amount and expiry, is not taken for
// the second: 400 naming the second's transaction, and no second row.
TEST_P(BillRoutes, ALostBillNeverTakesOverAnotherBill) {
    detail_row("peer");
    index_accepted_bills();
    // Gives the first bill the id under which the indexer will list it, so node and indexer agree
    // about it.
    chain.node.set_next_bill_id(6006);
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    chain.node.fault_next_pushes(test::PushFault::unavailable, 3);
    auto second = post_bill();
    EXPECT_EQ(second.status, 400) << second.body;
    auto sent = chain.node.bodies("push_transaction");
    // One send for the first bill and three for the second. The second's sends are equal, so
    // whichever of them had reached the chain, it could have counted only once.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], sent[3]);
    const auto message = second.envelope()["message"].get<std::string>();
    // The id is worked out from the bytes that were sent, since the node never confirmed this
    // transaction and lists nothing for it.
    EXPECT_NE(message.find(chain::transaction_id(*from_hex(sent[3]["packed_trx"].get<std::string>()))),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("may have gone through"), std::string::npos) << message;
    EXPECT_EQ(chain.node.pushed().size(), 1u);
    ASSERT_EQ(bills().size(), 1u);
    EXPECT_EQ(bills()[0].bill_id, "6006");
}

// An answer that carries no bill id is a lost answer: without the indexer's word, no row (never bill 0).
TEST_P(BillRoutes, AnAnswerWithoutABillIdWritesNoRow) {
    detail_row("peer");
    // The node accepts the bill, but its trace lacks the part from which the new id is read. The
    // empty indexer then leaves no other source.
    chain.node.set_trace_shape(test::TraceShape::no_inline_traces);
    chain.indexer.set_field("find_bill", SortedJson::array());
    auto a = post_bill();
    EXPECT_EQ(a.status, 400) << a.body;
    ASSERT_EQ(chain.node.pushed().size(), 1u);
    EXPECT_NE(a.body.find(chain.node.pushed()[0].transaction_id), std::string::npos) << a.body;
    EXPECT_TRUE(bills().empty());

    // Now the indexer knows the bills, while the node's answers still lack the id. The bill from
    // the first request holds 6006, so the new one must be stored as 6007.
    index_accepted_bills();
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    ASSERT_EQ(bills().size(), 1u);
    EXPECT_EQ(bills()[0].bill_id, "6007");
}

TEST_P(BillRoutes, ABillNotFoundAfterALostAnswerNamesItsTransactionAndWritesNoRow) {
    detail_row("peer");
    chain.node.fault_next_pushes(test::PushFault::lose_answer);
    chain.indexer.set_field("find_bill", SortedJson::array());
    auto a = post_bill();
    EXPECT_EQ(a.status, 400);
    auto pushed = chain.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    // The transaction id in the message is the only trace of the bill left for the operator, as no
    // row is written.
    EXPECT_NE(a.envelope()["message"].get<std::string>().find(pushed[0].transaction_id), std::string::npos) << a.body;
    EXPECT_TRUE(bills().empty());
}

TEST_P(BillRoutes, MalformedBillsAndIdsAreRefusedBeforeSigning) {
    detail_row("peer");
    // Amounts must be plain whole numbers above zero that fit the range, and weeks must be
    // positive. The price has to survive rounding to four decimals: 0.00004 would become 0.0000
    // and is refused like a zero. The body with two prices is refused as well, because it does not
    // say which one is meant.
    for (const char* body : {R"({"asset":"100 PST","price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"1.5","price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"-1","price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"","price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"99999999999999999999","price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":-0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":1e-300,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0.00004,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":1e300,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0.5,"price":5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0.5,"expire_on":0,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0.5,"expire_on":-3,"deposit_ratio":0.3})"}) {
        auto a = post_bill(body);
        EXPECT_EQ(a.status, 400) << body;
        // rfind with position 0 tests for a prefix, so further detail may follow these words.
        EXPECT_EQ(a.envelope()["message"].get<std::string>().rfind("create Bill parameter error", 0), 0u) << a.body;
    }
    // Only the plain decimal form of an id is accepted. Signs, spaces, leading zeros, exponents
    // and hexadecimal are refused, although a lenient number parser would take several of them.
    for (const char* id : {"08003", "+8003", "-1", " 8003", "8003 ", "", "8e3", "0x1f"}) {
        auto a = call("POST", "/api/v1/minerProvider/unBill", SortedJson{{"bill_id", id}}.dump(), admin());
        EXPECT_EQ(a.status, 400) << id;
    }
    // Checks all calls and not only pushes: the input has to be refused before the node is asked
    // for anything.
    EXPECT_TRUE(chain.node.calls().empty());
    EXPECT_TRUE(bills().empty());
}

// A missing account cannot be cured by trying again, so the error comes at once and the node is
// not contacted. The withdrawal puts its own prefix before the same reason.
TEST_P(BillRoutes, NoPoolAccountLoadedAnswersClearlyAfterOneAttempt) {
    detail_row("peer");
    pool_loaded = false;
    jox::testing::expect_envelope(post_bill(), 400, "no pool account is loaded");
    jox::testing::expect_envelope(call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"5"})", admin()), 400,
                                  "Unbill is failed: no pool account is loaded");
    EXPECT_TRUE(chain.node.calls().empty());
    EXPECT_TRUE(bills().empty());
}

TEST_P(BillRoutes, BodiesOfTheWrongShapeAreRefused) {
    detail_row("peer");
    // These bodies fail on type or syntax, before any value is looked at: an amount as a number, a
    // fraction of a week, a price as text, an array, and text that is no JSON. The message is
    // compared in full here.
    for (const char* body : {R"({"asset":100,"price":0.5,"expire_on":2,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":0.5,"expire_on":2.5,"deposit_ratio":0.3})",
                             R"({"asset":"100","price":"cheap"})", R"([1,2])", "not json"}) {
        jox::testing::expect_envelope(post_bill(body), 400, "create Bill parameter error");
    }
    auto a = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":5})", admin());
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_TRUE(chain.node.pushed().empty());
    EXPECT_TRUE(bills().empty());
}

TEST_P(BillRoutes, RowThatCannotBeWrittenAfterThePushNamesTheTransaction) {
    detail_row("peer");
    // Dropping the table makes the insert fail after the push has succeeded. bills() cannot be
    // used from here on, since its query would fail too.
    ASSERT_TRUE(db().exec("DROP TABLE quv_bill").ok());
    auto a = post_bill();
    auto pushed = chain.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);  // pushed once, never again for the failed row
    jox::testing::expect_envelope(
        a, 400, "Bill creation failed: pushed as transaction " + pushed[0].transaction_id + ", not stored");
}

TEST_P(BillRoutes, WithdrawalMarksTheBillAndAnUnknownBillChangesNoRow) {
    detail_row("peer");
    chain.node.set_next_bill_id(31);
    jox::testing::expect_envelope(post_bill(), 200, "Response success");

    // The chain accepts the withdrawal of a bill that has no row here. The request still succeeds,
    // and the existing row for bill 31 must not be touched.
    auto unknown = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"77"})", admin());
    jox::testing::expect_envelope(unknown, 200, "Response success");
    EXPECT_EQ(unknown.result()["bill_id"], "77");
    EXPECT_EQ(bills().at(0).bill_state, 0);

    auto known = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"31"})", admin());
    jox::testing::expect_envelope(known, 200, "Response success");
    auto pushed = chain.node.pushed();
    // The bill, the withdrawal of 77 and the withdrawal of 31, in that order, so index 2 is the
    // one that has to be recorded in the row.
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(pushed[2].name, "unbill");
    EXPECT_EQ(known.result()["trx_id"], pushed[2].transaction_id);
    auto row = bills().at(0);
    EXPECT_EQ(row.bill_state, 1);
    EXPECT_EQ(row.un_bill_transaction_id, pushed[2].transaction_id);
}

TEST_P(BillRoutes, WithdrawalRefusedThreeTimesChangesNothing) {
    // Before anything goes out, the withdrawal is tried three times, 100 ms apart.
    chain.node.override_next("get_info", 3, test::HttpReply{502, "text/html", "<html>busy</html>", {}});
    auto a = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"5"})", admin());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.envelope()["message"].get<std::string>().rfind("Unbill is failed", 0), 0u) << a.body;
    // Three tries have two gaps between them, so two pauses are recorded and none follows the last
    // failure.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(100)));
    EXPECT_TRUE(chain.node.pushed().empty());

    // The node's refusal is final: one push, and its text in the answer.
    chain.node.override_next("push_transaction", 1, node_refusal("bill is locked"));
    auto refused = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"5"})", admin());
    EXPECT_EQ(refused.envelope()["message"].get<std::string>().rfind("Unbill is failed: ", 0), 0u) << refused.body;
    EXPECT_NE(refused.body.find("bill is locked"), std::string::npos) << refused.body;
    // The first request never got as far as pushing, so this one push is the total for the whole
    // test.
    EXPECT_EQ(chain.node.pushes_received(), 1);
}

TEST_P(BillRoutes, AWithdrawalWhoseAnswerNeverCameIsNotPushedAgainAndChangesNoRow) {
    detail_row("peer");
    chain.node.set_next_bill_id(31);
    jox::testing::expect_envelope(post_bill(), 200, "Response success");
    // The node double drops the pushes unread, so the route cannot tell whether the withdrawal
    // took effect.
    chain.node.fault_next_pushes(test::PushFault::drop_unread, 3);
    auto a = call("POST", "/api/v1/minerProvider/unBill", R"({"bill_id":"31"})", admin());
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(chain.node.pushes_received(), 4);  // the bill, then one withdrawal sent three times
    auto sent = chain.node.bodies("push_transaction");
    // The three sends carry the same signed transaction, so repeating them cannot withdraw twice.
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(sent[2], sent[3]);
    auto packed = from_hex(sent[3]["packed_trx"].get<std::string>());
    EXPECT_NE(a.body.find(chain::transaction_id(*packed)), std::string::npos) << a.body;
    // The row stays active, because marking it withdrawn would claim something the chain has not
    // confirmed. The transaction id in the answer allows it to be looked up later.
    EXPECT_EQ(bills().at(0).bill_state, 0);
}

// Repeats the suite on each engine, since the outcome depends on rows being stored and updated
// alike on all of them.
INSTANTIATE_TEST_SUITE_P(Engines, BillRoutes, ::testing::ValuesIn(jox::testing::kEngines), jox::testing::engine_label);

}  // namespace
}  // namespace jox::api::provider
