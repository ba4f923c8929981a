// The consumer order over loopback HTTP with the pool account on a loopback chain node, on each engine.
#include <gtest/gtest.h>

#include "api/provider/token_rig.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"

namespace jox::testing {
namespace {

using models::OrderEntity;

constexpr const char* kOrder = "/api/v1/minerConsumer/order";

class ConsumerOrderRoute : public TokenRig {
protected:
    void SetUp() override {
        TokenRig::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // must stop by itself before it uses db().
        if (IsSkipped() || HasFatalFailure()) return;
        models::BillEntity bill;
        bill.bill_id = "77";
        bill.deposit_ratio = 0.5;
        ASSERT_TRUE(db::create(db(), bill).ok());
        models::BillEntity other;
        other.bill_id = "78";
        other.deposit_ratio = 0.5;
        ASSERT_TRUE(db::create(db(), other).ok());
    }
    std::string order_body(const char* bill_id, double pst) {
        return SortedJson{{"owner", chain::testing::kPoolAccount}, {"bill_id", bill_id}, {"pst", pst}}.dump();
    }
    std::vector<OrderEntity> orders() { return db::Query<OrderEntity>(db()).order_by("id").find().value(); }
};

TEST_P(ConsumerOrderRoute, OrderPushesTheReserveAndRecordsIt) {
    // The asset is rounded to whole PST with ties going to the even number (1.5 and 2.5 give 2,
    // 3.5 gives 4), while the reserve comes from the unrounded pst: 2.5 * 0.264 is 0.66, where the
    // rounded 2 would give 0.528.
    struct Case {
        const char* bill_id;
        double pst;
        const char* asset;
        const char* reserve;
    } cases[] = {
        {"77", 100, "100 PST", "26.9500 QUV"},   // deposit 0.55 + pre-deposit 26.4
        {"404", 100, "100 PST", "26.4000 QUV"},  // a bill the pool does not hold: the pre-deposit alone
        {"404", 2.5, "2 PST", "0.6600 QUV"},
        {"404", 3.5, "4 PST", "0.9240 QUV"},
        // Four decimals decided on the double's exact value: 0.67375 and 0.40425 lie just below the tie.
        {"78", 2.5, "2 PST", "0.6737 QUV"},
        {"78", 1.5, "2 PST", "0.4042 QUV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pst);
        auto a = post_as_admin(kOrder, order_body(c.bill_id, c.pst));
        expect_envelope(a, 200, "Response success");
        // Each accepted order adds one push, so the last one belongs to this case.
        auto action = pushed().back();
        EXPECT_EQ(action.name, "order");
        EXPECT_EQ(action.args["asset"]["quantity"], c.asset);
        EXPECT_EQ(action.args["reserve"]["quantity"], c.reserve);
        EXPECT_EQ(action.args["epoch"], "24");
        EXPECT_EQ(action.args["bill_id"], c.bill_id);
        EXPECT_EQ(action.args["owner"], chain::testing::kPoolAccount);
        EXPECT_EQ(a.result(), (SortedJson{{"TransactionID", action.transaction_id}}));
    }
    // Rows come in id order, the order of the requests, so rows[0] and pushed()[0] both belong to
    // the first case.
    auto rows = orders();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].pst, 100);
    // The row keeps as a number the amount the chain received as the text "26.9500 QUV".
    EXPECT_EQ(rows[0].all_token, 26.95);
    EXPECT_EQ(rows[0].bill_id, "77");
    EXPECT_EQ(rows[0].owner, chain::testing::kPoolAccount);
    EXPECT_EQ(rows[0].transaction_id, pushed()[0].transaction_id);
}

TEST_P(ConsumerOrderRoute, RefusalsPushAndStoreNothing) {
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {"not json", "create order parameter error"},
        {R"({"owner":"poolaccount1","bill_id":"77","pst":"100"})", "create order parameter error"},
        {order_body("77", -1), ""},
        {order_body("77", 0.4), ""},
        // Bill ids a push carries are canonical decimal: no leading zero, sign or blank.
        {order_body("077", 100), "bill_id must be a decimal number without sign or leading zero"},
        {order_body("+77", 100), "bill_id must be a decimal number without sign or leading zero"},
        {order_body(" 77", 100), "bill_id must be a decimal number without sign or leading zero"},
        {order_body("", 100), "bill_id must be a decimal number without sign or leading zero"},
    };
    for (const auto& c : cases) {
        auto a = post_as_admin(kOrder, c.body);
        EXPECT_EQ(a.status, 400) << a.body;
        // An empty message means that only the status is checked, as for a pst of -1 or of 0.4,
        // which rounds to 0 PST.
        if (*c.message) {
            EXPECT_EQ(a.envelope()["message"], c.message);
        }
    }
    // The body is one the route accepts from the administrator, so the missing login is the only
    // reason left for a refusal.
    EXPECT_NE(call("POST", kOrder, order_body("77", 100)).status, 200);  // no login
    // The node turns down pushes only from here on. Set earlier, it could have produced the 400s
    // above, and they would no longer show that the route refuses those bodies itself.
    refuse_pushes();
    auto refused = post_as_admin(kOrder, order_body("77", 100));
    EXPECT_EQ(refused.status, 400);
    // The fixed message, then the node's refusal.
    EXPECT_EQ(refused.envelope()["message"].get<std::string>().rfind("Order trx_id is null: ", 0), 0u) << refused.body;
    EXPECT_NE(refused.body.find("overdrawn balance"), std::string::npos) << refused.body;
    // Both checks span the whole test: a push the node refused is not listed in pushed(), and it
    // leaves no order row either.
    EXPECT_TRUE(pushed().empty());
    EXPECT_TRUE(orders().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsumerOrderRoute, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
