// The token routes of minerProvider over loopback HTTP, with the pool account on a loopback chain node,
// on each database engine.
#include <thread>

#include <gtest/gtest.h>

#include "api/provider/token_rig.hpp"
#include "chain/crypto/transaction.hpp"
#include "db/query.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::testing {
namespace {

using models::BurnEntity;
using models::MintEntity;
using models::StakeEntity;
using models::StakeMarkerEntity;

// The prefix is a plain pointer, so call sites turn one operand of each concatenation into a
// std::string; two char pointers cannot be added.
constexpr const char* kProvider = "/api/v1/minerProvider/";
// A day in seconds, the unit in which the interval test moves now_ forward.
constexpr int64_t kDay = 24 * 3600;

// Every test starts from the same chain state, so the amounts expected below follow from the
// numbers set in SetUp. Changing one of them changes the expected rates, the PST amounts and the
// limits that the bad input cases sit on.
class TokenRoutes : public TokenRig {
protected:
    // The base SetUp has to run first because it prepares the rig these setters act on. A skip or
    // a fatal failure in there only leaves that function, so it is checked here before going on.
    // The values give a chain rate of 250, 1200 QUV staked, a benchmark rate of 300, and balances
    // of 50 QUV and 9 PST.
    void SetUp() override {
        TokenRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_maker(250, "1200.0000 QUV");
        set_benchmark_rate(300);
        set_balances({"50.0000 QUV", "9 PST"});
    }

    // Reads the whole table in id order, so an index in the result follows the order in which the
    // rows were written. The value is taken without a check, so the table must exist when this is
    // called.
    template <class Row>
    std::vector<Row> rows() {
        return db::Query<Row>(db()).order_by("id").find().value();
    }
    // Counts the stake, mint and burn rows together. The stake marker table is left out, so tests
    // of stake_maker look at it separately.
    size_t row_count() { return rows<StakeEntity>().size() + rows<MintEntity>().size() + rows<BurnEntity>().size(); }
};

// The asset text an extended-asset argument carries.
std::string quantity(const SortedJson& args, const char* key) { return args.at(key).at("quantity").get<std::string>(); }

// With 1200 QUV staked, claiming 100 redeems 100 / 1200 = 0.0833. The calculators price 100 PST at
// 2.75 QUV, so 1 QUV recharged on auto gives 1 / 0.0275 = 36.36, cut to 36 whole PST. Burning 3
// PST frees 3 * 0.0275 = 0.0825 QUV, and 0.0825 / 1200 is the redemption rate 6.875e-05.
TEST_P(TokenRoutes, PushesRecordTheirActionAndRow) {
    // The actions are listed in push order, and the three counts are the rows a request adds, not
    // table totals. stakeRate pushes an increase but adds no row, and a burn adds a stake row as
    // well unless claim is "no".
    struct Case {
        const char* route;
        const char* body;
        std::vector<std::pair<std::string, std::string>> actions;  // action, its amount argument
        size_t stakes, mints, burns;
    } cases[] = {
        {"stake", R"({"asset":"100"})", {{"increase", "100.0000 QUV"}}, 1, 0, 0},
        {"mint", R"({"asset":"7"})", {{"mint", "7 PST"}}, 0, 1, 0},
        {"stakeRate", R"({"rate":"250"})", {{"increase", "250.0000 QUV"}}, 0, 0, 0},
        {"claim", R"({"asset":"100"})", {{"redemption", "0.08333333333333333"}}, 1, 0, 0},
        {"recharge_pst",
         R"({"quv":"1","recharge_pst_type":"auto"})",
         {{"increase", "1.0000 QUV"}, {"mint", "36 PST"}},
         1,
         1,
         0},
        {"recharge_pst", R"({"quv":"2","pst":"5"})", {{"increase", "2.0000 QUV"}, {"mint", "5 PST"}}, 1, 1, 0},
        {"burn", R"({"asset":"3","claim":"no"})", {{"exretire", "3 PST"}}, 0, 0, 1},
        {"burn", R"({"asset":"3"})", {{"exretire", "3 PST"}, {"redemption", "6.875e-05"}}, 1, 0, 1},
    };
    // The cases share one database and one node, so their order matters: the row checks after the
    // loop index into what these requests left behind, in this order.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body);
        // Pushes and rows pile up over the cases, so each case is judged by the difference from
        // the state just before its request.
        size_t pushed_before = pushed().size();
        auto stakes_before = rows<StakeEntity>().size(), mints_before = rows<MintEntity>().size(),
             burns_before = rows<BurnEntity>().size();
        auto a = post_as_admin(kProvider + std::string(c.route), c.body);
        expect_envelope(a, 200, "Response success");
        auto all = pushed();
        // This has to be fatal, since the loop below indexes the new pushes by the number of
        // expected actions.
        ASSERT_EQ(all.size(), pushed_before + c.actions.size());
        for (size_t i = 0; i < c.actions.size(); ++i) {
            const auto& action = all[pushed_before + i];
            EXPECT_EQ(action.name, c.actions[i].first);
            EXPECT_EQ(action.actor, chain::testing::kPoolAccount);
            // A redemption carries a bare fraction of the total stake instead of a token amount.
            // It is compared for exact equality, so the expected text holds enough digits to read
            // back as the same double.
            if (action.name == "redemption") {
                EXPECT_EQ(action.args.at("rate").get<double>(), std::stod(c.actions[i].second));
            } else {
                // exretire carries its amount under "value", while increase and mint carry theirs
                // under "asset".
                EXPECT_EQ(quantity(action.args, action.name == "exretire" ? "value" : "asset"), c.actions[i].second);
            }
        }
        EXPECT_EQ(rows<StakeEntity>().size() - stakes_before, c.stakes);
        EXPECT_EQ(rows<MintEntity>().size() - mints_before, c.mints);
        EXPECT_EQ(rows<BurnEntity>().size() - burns_before, c.burns);
    }
    // The rows name what was pushed and by which transaction.
    auto stakes = rows<StakeEntity>();
    // The five stake rows come from stake, claim, the two recharges and the burn that also claims,
    // in that order. stakeRate and the burn with claim "no" add none.
    ASSERT_EQ(stakes.size(), 5u);
    EXPECT_EQ(stakes[0].asset, "100");
    EXPECT_EQ(stakes[0].tr_type, "stake");
    EXPECT_EQ(stakes[0].symbol, "QUV");
    EXPECT_EQ(stakes[0].precision, 4);
    EXPECT_EQ(stakes[0].transaction_id, pushed()[0].transaction_id);
    EXPECT_EQ(stakes[1].tr_type, "claim");
    // The stake row written by a recharge has an empty type, which sets it apart from the rows of
    // the stake and claim routes.
    EXPECT_EQ(stakes[2].tr_type, "");
    auto mints = rows<MintEntity>();
    // Index 1 is the auto recharge, since the plain mint of 7 wrote the first row. The stored
    // amount is the computed 36, not something the request named.
    EXPECT_EQ(mints[1].asset, "36");
    EXPECT_EQ(mints[1].symbol, "PST");
    auto burns = rows<BurnEntity>();
    ASSERT_EQ(burns.size(), 2u);
    EXPECT_EQ(stakes[4].tr_type, "claim");
    // The claim row of a burn holds the burnt PST amount, 3, and not the 0.0825 QUV it frees.
    EXPECT_EQ(stakes[4].asset, "3");
    EXPECT_EQ(stakes[4].transaction_id, burns[1].transaction_id);  // the burn's transaction
}

// A row must follow a push that went through, so a refused push may leave neither a row nor a
// recorded push. The message must also pass on the node's reason, as the fixed text alone does not
// say why the push failed.
TEST_P(TokenRoutes, RefusedPushAnswers400AndWritesNothing) {
    // The refusal holds for the whole test, so requests that need two pushes already fail on their
    // first one.
    refuse_pushes();
    struct Case {
        const char* route;
        const char* body;
        const char* message;  // the fixed message before the node's error text
    } cases[] = {
        {"stake", R"({"asset":"100"})", ""},
        {"mint", R"({"asset":"7"})", ""},
        {"stakeRate", R"({"rate":"250"})", ""},
        {"recharge_pst", R"({"quv":"1","pst":"5"})", ""},
        {"claim", R"({"asset":"100"})", "Failed to claim quv"},
        {"burn", R"({"asset":"3"})", "TransactionID is null"},
        {"stake_maker", R"({"rate":"400"})", "Set stake maker failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        auto a = post_as_admin(kProvider + std::string(c.route), c.body);
        EXPECT_EQ(a.status, 400) << a.body;
        // The fixed message first, then the node's refusal.
        auto message = a.envelope()["message"].get<std::string>();
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test. An empty expected message matches any text, so for those cases only the
        // node's reason below is really checked.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_NE(message.find("overdrawn balance"), std::string::npos) << message;
    }
    EXPECT_TRUE(pushed().empty());
    EXPECT_EQ(row_count(), 0u);
    // The marker row records the last rate change, and row_count does not cover it. A row left by
    // a refused push would hold a rate the chain never took.
    EXPECT_TRUE(rows<StakeMarkerEntity>().empty());
}

// By the time the insert fails the stake is already on the chain and cannot be taken back. The
// answer therefore has to carry the transaction id, as no row is there to lead to it.
TEST_P(TokenRoutes, RowThatCannotBeWrittenAfterThePushNamesTheTransaction) {
    // Dropping the table makes the insert fail while the push before it still succeeds. The stake
    // rows cannot be read after this, so the test checks only the push and the answer.
    ASSERT_TRUE(db().exec("DROP TABLE " + db().dialect().quote("quv_stake")).ok());
    auto a = post_as_admin(std::string(kProvider) + "stake", R"({"asset":"100"})");
    ASSERT_EQ(pushed().size(), 1u);
    expect_envelope(a, 400, "Stake creation failed " + pushed()[0].transaction_id);
}

// The limits come from SetUp: a burn of 10 is above the balance of 9 PST, a claim of 1200.0001 is
// one smallest unit above the total stake, and a custom rate of 300 equals the benchmark and must
// exceed it. QUV has four decimals and PST none, so 1.00001 QUV and 1.5 PST are too fine. On auto,
// 0.01 QUV is worth 0.36 PST, less than one whole token.
TEST_P(TokenRoutes, BadInputAnswers400AndPushesNothing) {
    // Where two rules are broken the message shows which is checked first: a burn of 10.5 is
    // reported as above the balance, not as too fine. A burn of 0 gets the accuracy message, while
    // a mint of 0 gets the amount message. Bodies that repeat a key are refused too, even when the
    // repeat is in a nested object the route does not use.
    struct Case {
        const char* route;
        const char* body;
        const char* message;  // empty: any clear message
    } cases[] = {
        {"stake", R"({"asset":"-1"})", ""},
        {"stake", R"({"asset":"1e400"})", ""},
        {"stake", R"({"asset":"NaN"})", ""},
        {"stake", R"({"asset":""})", ""},
        {"stake", R"({"asset":5})", ""},
        {"stake", R"(not json)", ""},
        {"stake", R"({"asset":"1.00001"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"mint", R"({"asset":"0.00001"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"stakeRate", R"({"rate":"abc"})", ""},
        {"recharge_pst", R"({"quv":"0.01","recharge_pst_type":"auto"})",
         "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"recharge_pst", R"({"quv":"1","pst":"1.5"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"recharge_pst", R"({"quv":"1","pst":""})", ""},
        {"burn", R"({"asset":"10"})", "Exceeded the maximum number of PSTs that can be destroyed"},
        {"burn", R"({"asset":"10.5"})", "Exceeded the maximum number of PSTs that can be destroyed"},
        {"burn", R"({"asset":"0.5"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"burn", R"({"asset":"1.5"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"burn", R"({"asset":"-1"})", ""},
        {"burn", R"({"asset":"0"})", "Exceeds the limitation of accuracy/Exceeds decimal limit"},
        {"stake", R"({"asset":"0"})", "QUV amount must be more than 0"},
        {"stake", R"({"asset":"0.0000"})", "QUV amount must be more than 0"},
        {"mint", R"({"asset":"0"})", "PST amount must be more than 0"},
        {"claim", R"({"asset":"0"})", "QUV amount must be more than 0"},
        {"recharge_pst", R"({"quv":"0","pst":"5"})", "QUV amount must be more than 0"},
        {"recharge_pst", R"({"quv":"1","pst":"0"})", "PST amount must be more than 0"},
        {"get_stake_pst", R"({"asset":1e308})", "asset is out of range"},
        {"stake_maker", R"({"rate":"300"})", "The custom pledge rate must not be lower than the benchmark pledge rate"},
        {"stake_maker", R"({"rate":"x"})", "The custom pledge rate must not be lower than the benchmark pledge rate"},
        {"stake_maker", R"({"rate":"+400"})",
         "The custom pledge rate must not be lower than the benchmark pledge rate"},
        {"stakeRate", R"({"rate":"0"})", "QUV amount must be more than 0"},
        {"stakeRate", R"({"rate":"0.0000"})", "QUV amount must be more than 0"},
        {"claim", R"({"asset":"999999999999"})", "the amount is more than the pool's total stake"},
        {"claim", R"({"asset":"1200.0001"})", "the amount is more than the pool's total stake"},
        {"stake", R"({"asset":"5","asset":"500"})", ""},
        {"burn", R"({"asset":"1","claim":"no","asset":"2"})", ""},
        {"recharge_pst", R"({"quv":"1","pst":"5","nested":{"a":1,"a":2}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.body);
        auto a = post_as_admin(kProvider + std::string(c.route), c.body);
        EXPECT_EQ(a.status, 400) << a.body;
        auto e = a.envelope();
        // This is fatal because the message and result are read from the object next. A body that
        // is not JSON must still be answered with an envelope.
        ASSERT_TRUE(e.is_object()) << a.body;
        // An empty expectation means the wording is free, but the caller must still be told
        // something.
        if (*c.message) {
            EXPECT_EQ(e["message"], c.message);
        } else {
            EXPECT_FALSE(e["message"].get<std::string>().empty());
        }
        EXPECT_TRUE(e["result"].is_null());
    }
    // Checked once after the loop, which is enough because no case may push or write anything: a
    // single slip in any of them would show here.
    EXPECT_TRUE(pushed().empty());
    EXPECT_EQ(row_count(), 0u);
}

// A multi-push operation whose second push is refused names the first push, which went through and
// whose row is written; nothing is pushed twice.
TEST_P(TokenRoutes, ASecondPushRefusedNamesTheFirst) {
    // The first push cannot be undone when the second fails. A caller who saw only the failure
    // might repeat the whole request and burn or stake twice, so the answer has to say which half
    // is done.
    struct Case {
        const char* route;
        const char* body;
        const char* first;   // the first push's name in the answer
        const char* prefix;  // the answer's fixed message
    } cases[] = {
        {"burn", R"({"asset":"3"})", "burn", "Failed to claim quv: "},
        {"recharge_pst", R"({"quv":"2","pst":"5"})", "stake", "Mint failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        size_t before = pushed().size(), rows_before = row_count();
        // The faults are used up in the order they are queued: the first push of the request is
        // accepted and the second refused. Both are queued anew for each case.
        chain_.node.fault_next_pushes(test::PushFault::accept);
        chain_.node.fault_next_pushes(test::PushFault::refuse);
        auto a = post_as_admin(kProvider + std::string(c.route), c.body);
        EXPECT_EQ(a.status, 400) << a.body;
        auto all = pushed();
        // Only the accepted push is recorded, so the last entry is the one the message must name.
        ASSERT_EQ(all.size(), before + 1);
        auto message = a.envelope()["message"].get<std::string>();
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_NE(message.find(std::string(c.first) + " pushed as transaction " + all.back().transaction_id),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("refused by the contract"), std::string::npos) << message;
        // One row more, not two: the burn is stored without its claim row, and the recharge stake
        // without its mint row.
        EXPECT_EQ(row_count(), rows_before + 1);
    }
}

// A push whose answer was lost is sent again as the same transaction; the duplicate refusal confirms it,
// and the answer and the row carry its id.
TEST_P(TokenRoutes, APushWhoseAnswerWasLostIsConfirmedNotRepeated) {
    // The node carries out the push but its answer never arrives, so the sender cannot tell this
    // from a push that was not received.
    chain_.node.fault_next_pushes(test::PushFault::lose_answer);
    auto a = post_as_admin(std::string(kProvider) + "stake", R"({"asset":"100"})");
    auto all = pushed();
    ASSERT_EQ(all.size(), 1u);
    // Two deliveries but one recorded push: the second delivery is the repeat, which the node
    // recognises by its transaction id and does not carry out again.
    EXPECT_EQ(chain_.node.pushes_received(), 2);
    expect_envelope(a, 200, "Response success", SortedJson(all[0].transaction_id));
    auto stakes = rows<StakeEntity>();
    ASSERT_EQ(stakes.size(), 1u);
    EXPECT_EQ(stakes[0].transaction_id, all[0].transaction_id);

    // Never answered: 400 naming the transaction, no row, and no new transaction.
    chain_.node.fault_next_pushes(test::PushFault::drop_unread, 3);
    auto lost = post_as_admin(std::string(kProvider) + "mint", R"({"asset":"7"})");
    EXPECT_EQ(lost.status, 400) << lost.body;
    // Two deliveries from the stake above and three from this mint, after which the route gives
    // up.
    EXPECT_EQ(chain_.node.pushes_received(), 5);
    auto sent = chain_.node.bodies("push_transaction");
    // Indexes 0 and 1 are the stake, 2 to 4 the mint. The first and last mint bodies must be
    // equal, because a transaction built afresh would have another id, and both could then take
    // effect.
    EXPECT_EQ(sent[2], sent[4]);
    // The node recorded no push here to take an id from, so the expected id is worked out from the
    // packed bytes that were sent.
    EXPECT_NE(lost.body.find(chain::transaction_id(*from_hex(sent[4]["packed_trx"].get<std::string>()))),
              std::string::npos)
        << lost.body;
    EXPECT_TRUE(rows<MintEntity>().empty());
}

// A push that reached the node and whose fate stayed unknown (its answer lost, then a gateway's 429s)
// answers 400 naming its transaction and saying it may have gone through: never a plain refusal, never
// a row, never a second transaction.
TEST_P(TokenRoutes, APushWhoseFateIsUnknownIsNeverReportedAsARefusal) {
    // These four routes make one push each, so the three faults queued per case are used up by
    // that push and its repeats.
    struct Case {
        const char* route;
        const char* body;
    } cases[] = {
        {"stake", R"({"asset":"4.29"})"},
        {"mint", R"({"asset":"7"})"},
        {"claim", R"({"asset":"100"})"},
        {"stakeRate", R"({"rate":"250"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const size_t before = pushed().size();
        const int received = chain_.node.pushes_received();
        // One lost answer followed by two 429s makes three deliveries. The later 429s say nothing
        // about the first delivery, which did take effect, so they must not be read as a refusal
        // of the transaction.
        chain_.node.fault_next_pushes(test::PushFault::lose_answer);
        chain_.node.fault_next_pushes(test::PushFault::too_many_requests, 2);
        auto a = post_as_admin(kProvider + std::string(c.route), c.body);
        EXPECT_EQ(a.status, 400) << a.body;
        auto all = pushed();
        // The push did go through on the node, which is why a message that called it refused would
        // mislead the caller.
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(chain_.node.pushes_received(), received + 3);
        const auto message = a.envelope()["message"].get<std::string>();
        EXPECT_NE(message.find(all.back().transaction_id), std::string::npos) << message;
        EXPECT_NE(message.find("may have gone through"), std::string::npos) << message;
        // No row is written while the outcome is unknown, so the count stays at zero through all
        // the cases, although each has a push on the chain.
        EXPECT_EQ(row_count(), 0u);
    }
}

// Two identical requests at the same moment are two requests: one push each.
TEST_P(TokenRoutes, TwoIdenticalRequestsAtOnceGiveOnePushEach) {
    std::vector<std::thread> callers;
    // Each thread writes its own element, and the results are read only after both joins, so no
    // lock is needed.
    std::vector<int> statuses(2);
    for (int i = 0; i < 2; ++i)
        callers.emplace_back(
            [&, i] { statuses[i] = post_as_admin(std::string(kProvider) + "stake", R"({"asset":"100"})").status; });
    for (auto& t : callers) t.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
    auto all = pushed();
    ASSERT_EQ(all.size(), 2u);
    // Equal bodies must still give different transaction ids. With the same id the node would take
    // the second for a repeat of the first, and one caller's stake would be lost.
    EXPECT_NE(all[0].transaction_id, all[1].transaction_id);
    EXPECT_EQ(chain_.node.pushes_received(), 2);
    EXPECT_EQ(rows<StakeEntity>().size(), 2u);
}

// A claim divides by the total stake, and turning QUV into PST divides by the stake rate; here
// both are zero. The burn and the auto recharge must find this out before their first push, or PST
// would be destroyed or QUV staked with the second half impossible.
TEST_P(TokenRoutes, ZeroDivisorsAnswer400AndPushNothing) {
    set_maker(0, "0.0000 QUV");  // no stake rate on the chain, nothing staked
    // The configured default replaces a chain rate of zero, so it has to be zero as well for the
    // division to have no usable rate.
    default_stake_rate_ = 0;
    for (auto [route, body] : {std::pair{"claim", R"({"asset":"100"})"}, std::pair{"burn", R"({"asset":"3"})"},
                               std::pair{"recharge_pst", R"({"quv":"1","recharge_pst_type":"auto"})"},
                               std::pair{"get_stake_pst", R"({"asset":2.75})"}}) {
        SCOPED_TRACE(route);
        auto a = post_as_admin(kProvider + std::string(route), body);
        EXPECT_EQ(a.status, 400) << a.body;
    }
    EXPECT_TRUE(pushed().empty());
    EXPECT_EQ(row_count(), 0u);
    // The configured default stands in for a missing chain rate.
    default_stake_rate_ = 250;
    // A default of 250 gives the same 100 PST as a chain rate of 250 does in the calculator test.
    // The call carries no login, as this route only calculates.
    expect_envelope(call("POST", std::string(kProvider) + "get_stake_pst", R"({"asset":2.75})"), 200,
                    "Response success", SortedJson{{"asset", 100}});
}

TEST_P(TokenRoutes, PushRoutesNeedTheLogin) {
    for (const char* route : {"stake", "mint", "claim", "stakeRate", "stake_maker", "recharge_pst", "burn"}) {
        // The one body holds the fields of all these routes, so a missing field is not what stops
        // a request that lacks the login.
        auto a = call("POST", kProvider + std::string(route), R"({"asset":"1","rate":"400","quv":"1","pst":"1"})");
        EXPECT_NE(a.status, 200) << route << ": " << a.body;
    }
    EXPECT_TRUE(pushed().empty());
    EXPECT_EQ(row_count(), 0u);
}

TEST_P(TokenRoutes, CustomStakeRateOnceInSevenDays) {
    auto advance_days = [&](int64_t days, int64_t seconds = 0) {
        // Moves the rig's clock instead of waiting. The extra seconds allow a step just past a
        // limit that is counted in whole days.
        now_ += days * kDay + seconds;
        admin_bearer_.clear();  // a login token of its own day
    };
    auto set_rate = [&](const char* rate) {
        return post_as_admin(std::string(kProvider) + "stake_maker", SortedJson{{"rate", rate}}.dump());
    };
    expect_envelope(set_rate("300"), 400, "The custom pledge rate must not be lower than the benchmark pledge rate");
    // This succeeds right after the refusal above, so a refused rate does not start the seven
    // days.
    auto first = set_rate("350");
    expect_envelope(first, 200, "Response success");
    ASSERT_EQ(pushed().size(), 1u);
    EXPECT_EQ(pushed()[0].name, "setmakerbstr");
    // The action carries the rate as text, while the row below stores it as a number.
    EXPECT_EQ(pushed()[0].args["self_benchmark_stake_rate"], "350");
    EXPECT_EQ(first.result(), (SortedJson{{"rate", "350"}, {"trx_id", pushed()[0].transaction_id}}));
    auto makers = rows<StakeMarkerEntity>();
    ASSERT_EQ(makers.size(), 1u);
    EXPECT_EQ(makers[0].eigenvalues, "206401");
    EXPECT_EQ(makers[0].benchmark_stake_rate, 350);
    EXPECT_EQ(makers[0].transaction_id, pushed()[0].transaction_id);

    // Six days after the change is too early. The next step of one day and one second brings it to
    // just over seven days since the rate of 350, and it passes, so the attempt refused in between
    // did not restart the interval.
    advance_days(6);
    expect_envelope(set_rate("360"), 400,
                    "Failed: there is time interval between each modification,change rate interval too short");
    advance_days(1, 1);
    expect_envelope(set_rate("370"), 200, "Response success");
    makers = rows<StakeMarkerEntity>();
    ASSERT_EQ(makers.size(), 1u);  // the same row, updated
    EXPECT_EQ(makers[0].benchmark_stake_rate, 370);
    EXPECT_EQ(pushed().size(), 2u);

    // Two requests at the same moment: one passes the interval check.
    advance_days(8);
    std::vector<HttpAnswer> answers(2);
    // Both threads use one token taken beforehand, because moving the clock cleared the stored
    // one. That leaves the interval check as the thing the two requests compete for.
    const std::string bearer = admin_bearer();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            answers[i] = call("POST", std::string(kProvider) + "stake_maker", R"({"rate":"380"})", CallOptions{bearer});
        });
    for (auto& t : threads) t.join();
    int passed = 0;
    for (const auto& a : answers) passed += a.status == 200;
    // Reading the last change and storing the new one must act as one step. If both requests read
    // the old time first, both would pass and push.
    EXPECT_EQ(passed, 1) << answers[0].body << answers[1].body;
    EXPECT_EQ(pushed().size(), 3u);
    EXPECT_EQ(rows<StakeMarkerEntity>().size(), 1u);
}

// The first two cases are inverses at the chain rate of 250: 100 PST cost 2.75 QUV, and 2.75 QUV
// buy 100 PST. An amount of zero is a valid question here, unlike on the routes that push.
TEST_P(TokenRoutes, Calculators) {
    struct Case {
        const char* route;
        const char* body;
        double want;
    } cases[] = {
        {"get_stake_token", R"({"asset":100})", 2.75},
        {"get_stake_pst", R"({"asset":2.75})", 100},
        {"get_stake_token", R"({"asset":0})", 0},
    };
    for (const auto& c : cases) {
        auto a = call("POST", kProvider + std::string(c.route), c.body);
        expect_envelope(a, 200, "Response success", SortedJson{{"asset", c.want}});
    }
    // Without a readable configuration and no chain rate, the stake rate stays 0.
    set_maker(0, "0.0000 QUV");
    // With the configuration unreadable the default cannot step in for the chain rate of zero.
    // Multiplying by a zero rate is still defined, so the answer is 200 with 0, while the opposite
    // calculation would have to divide by it.
    config_readable_ = false;
    expect_envelope(call("POST", std::string(kProvider) + "get_stake_token", R"({"asset":100})"), 200,
                    "Response success", SortedJson{{"asset", 0}});
}

// The free space is the space of miners not deleted, less the matched amounts of all bills and the
// unmatched amounts of open ones. Empty amounts count as 0. In the first sum the bills take 1100
// of 1000, and the answer is 0 rather than -100.
TEST_P(TokenRoutes, MaximumPstIsTheFreeMinerSpace) {
    auto add_miner = [&](const char* space, int64_t is_delete) {
        models::MinerEntity m;
        m.space = space;
        m.is_delete = is_delete;
        ASSERT_TRUE(db::create(db(), m).ok());
    };
    auto add_bill = [&](const char* matched, const char* unmatched, int64_t state) {
        models::BillEntity b;
        b.matched_amount = matched;
        b.unmatched_amount = unmatched;
        b.bill_state = state;
        ASSERT_TRUE(db::create(db(), b).ok());
    };
    auto maximum = [&] { return call("GET", std::string(kProvider) + "get_maximum_pst"); };
    expect_envelope(maximum(), 200, "Response success", SortedJson{{"asset", 0}});
    add_miner("600", 0);
    add_miner("400", 0);
    add_miner("5000", 1);  // a deleted miner
    add_bill("100", "800", 0);
    add_bill("200", "", 1);
    add_bill("", "700", 1);  // unmatched space of a closed bill does not count
    expect_envelope(maximum(), 200, "Response success", SortedJson{{"asset", 0}});  // 1000 - (300 + 800)
    // This space does not fit in 64 bits, so the sums must be made in a wider type. The expected
    // value is a double, which holds about 16 significant digits, so its last digits are not what
    // is being tested.
    add_miner("123456789012345678901234567890", 0);
    expect_envelope(maximum(), 200, "Response success", SortedJson{{"asset", 123456789012345678901234566990.0}});
}

// Each sum is cast to a whole number, its fraction cut: 2.7 + 2.6 matched counts as 5.
TEST_P(TokenRoutes, MaximumPstCastsEachSumToAWholeNumber) {
    // The spaces add up to 100.5, cut to 100; the matched amounts to 5.3, cut to 5; the unmatched
    // to 3.8, cut to 3. The result of 92 tells this order apart from others: cutting each row
    // first would give 94, and cutting only the final difference 91.
    for (const char* space : {"60.5", "40"}) {
        models::MinerEntity m;
        m.space = space;
        ASSERT_TRUE(db::create(db(), m).ok());
    }
    for (const char* matched : {"2.7", "2.6"}) {
        models::BillEntity b;
        b.matched_amount = matched;
        b.unmatched_amount = "1.9";
        b.bill_state = 0;
        ASSERT_TRUE(db::create(db(), b).ok());
    }
    // 100 - (5 + 3)
    expect_envelope(call("GET", std::string(kProvider) + "get_maximum_pst"), 200, "Response success",
                    SortedJson{{"asset", 92}});
}

// The burn and mint lists are paged, while stake, claim and stake_maker answer with a plain array.
TEST_P(TokenRoutes, ListsAndPages) {
    for (int i = 0; i < 7; ++i) {
        BurnEntity b;
        b.asset = std::to_string(i + 1);
        b.transaction_id = "t" + std::to_string(i);
        ASSERT_TRUE(db::create(db(), b).ok());
    }
    auto page = call("GET", std::string(kProvider) + "burn?pageSize=5");
    expect_envelope(page, 200, "Response success");
    EXPECT_EQ(page.result_keys(), (std::vector<std::string>{"data", "pageNumber", "pageSize", "total"}));
    // The total counts all seven rows, not the five on this page, so a caller can work out that a
    // second page holds the other two.
    EXPECT_EQ(page.result()["total"], 7);
    // Page size and number are given back as text, just as they stood in the query, with "1" for a
    // page number that was not sent.
    EXPECT_EQ(page.result()["pageSize"], "5");
    EXPECT_EQ(page.result()["pageNumber"], "1");
    EXPECT_EQ(page.result()["data"].size(), 5u);
    auto second = call("GET", std::string(kProvider) + "burn?pageSize=5&pageNumber=2");
    EXPECT_EQ(second.result()["data"].size(), 2u);
    // A page size that is not a number is no error: it is echoed unchanged, and all seven rows
    // come back.
    auto odd = call("GET", std::string(kProvider) + "burn?pageSize=abc");
    EXPECT_EQ(odd.result()["pageSize"], "abc");
    EXPECT_EQ(odd.result()["data"].size(), 7u);
    auto mints = call("GET", std::string(kProvider) + "mint");
    expect_envelope(mints, 200, "Response success",
                    SortedJson{{"data", SortedJson::array()}, {"pageNumber", "1"}, {"pageSize", "10"}, {"total", 0}});

    expect_envelope(call("GET", std::string(kProvider) + "stake"), 200, "Response success", SortedJson::array());
    post_as_admin(std::string(kProvider) + "stake", R"({"asset":"100"})");
    post_as_admin(std::string(kProvider) + "claim", R"({"asset":"10"})");
    auto stakes = call("GET", std::string(kProvider) + "stake").result();
    // Stakes and claims share one table and are told apart by their type, so each list must show
    // only its own row of the two just written.
    ASSERT_EQ(stakes.size(), 1u);
    EXPECT_EQ(stakes[0]["asset"], "100");
    auto claims = call("GET", std::string(kProvider) + "claim").result();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0]["asset"], "10");
    EXPECT_EQ(call("GET", std::string(kProvider) + "stake_maker").result(), SortedJson::array());
}

// Parameterised tests run only through this line: each test above runs once for each engine in
// kEngines, and engine_label supplies the name that shows which engine failed.
INSTANTIATE_TEST_SUITE_P(Engines, TokenRoutes, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
