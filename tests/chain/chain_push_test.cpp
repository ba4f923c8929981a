// One signed transaction per push: answers that never come are met by sending the same transaction
// again, never a new one; the node's duplicate refusal confirms it; certain refusals are final. For each
// case the node counts the pushes it received and the transactions it accepted.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "chain/crypto/transaction.hpp"
#include "chain/node_error.hpp"
#include "chain_fixture.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

using test::PushFault;
using testing::ChainRig;

// Short sends, so that a late answer is given up on at once.
const TransportLimits kShortSends{std::chrono::seconds(2), std::chrono::milliseconds(400)};

struct PushCase {
    const char* label;
    std::vector<PushFault> faults;
    bool ok;              // a transaction id came back
    SendOutcome outcome;  // when ok
    NodeFault fault;      // when not ok
    int received;         // push_transaction calls the node saw
    int accepted;         // transactions it accepted
};

const PushCase kCases[] = {
    {"answer lost, then duplicate", {PushFault::lose_answer}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"answer late, then duplicate", {PushFault::answer_late}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"accepted behind a 502", {PushFault::accept_then_proxy}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"answer lost, then success", {PushFault::drop_unread}, true, SendOutcome::answered, NodeFault::none, 2, 1},
    {"500, then success", {PushFault::proxy_error}, true, SendOutcome::answered, NodeFault::none, 2, 1},
    {"certain refusal", {PushFault::refuse}, false, {}, NodeFault::assertion, 1, 0},
    {"500, then certain refusal", {PushFault::proxy_error, PushFault::refuse}, false, {}, NodeFault::assertion, 2, 0},
    {"never answered",
     {PushFault::drop_unread, PushFault::drop_unread, PushFault::drop_unread},
     true,
     SendOutcome::lost,
     NodeFault::none,
     3,
     0},
};

TEST(ChainPush, OneSignedTransactionWhateverTheNodeDoes) {
    for (const auto& c : kCases) {
        ChainRig rig;
        for (auto fault : c.faults) rig.node.fault_next_pushes(fault);
        auto pushed = rig.node_client(kShortSends)
                          ->push_action("mint",
                                        {{"owner", testing::kPoolAccount},
                                         {"asset", {{"quantity", "5 PST"}, {"contract", "lorvessa"}}}},
                                        testing::kPoolAccount);
        EXPECT_EQ(rig.node.pushes_received(), c.received) << c.label;
        EXPECT_EQ(rig.node.pushed().size(), static_cast<size_t>(c.accepted)) << c.label;
        // Every send carried the same signed transaction.
        std::set<std::string> sent;
        for (const auto& body : rig.node.bodies("push_transaction")) sent.insert(body.dump());
        EXPECT_EQ(sent.size(), 1u) << c.label;
        EXPECT_EQ(rig.node.bodies("abi_json_to_bin").size(), 1u) << c.label;
        ASSERT_EQ(pushed.ok(), c.ok) << c.label << ": " << (pushed ? "" : pushed.message());
        if (!c.ok) {
            EXPECT_EQ(node_fault(pushed.error()), c.fault) << c.label;
            EXPECT_FALSE(may_push_again(pushed.error())) << c.label;
            continue;
        }
        EXPECT_EQ(pushed->outcome, c.outcome) << c.label;
        auto packed = from_hex(rig.node.bodies("push_transaction").at(0)["packed_trx"].get<std::string>());
        EXPECT_EQ(pushed->transaction_id, transaction_id(*packed)) << c.label;
        if (c.accepted) {
            EXPECT_EQ(rig.node.pushed().at(0).transaction_id, pushed->transaction_id) << c.label;
        }
    }
}

TEST(ChainPush, ALostPushIsAnErrorNamingItsTransaction) {
    ChainRig rig;
    rig.node.fault_next_pushes(PushFault::drop_unread, 3);
    auto txid = rig.account(testing::kPoolAccount, system_now, kShortSends)->mint("5");
    ASSERT_FALSE(txid.ok());
    EXPECT_EQ(node_fault(txid.error()), NodeFault::answer_lost);
    EXPECT_FALSE(may_push_again(txid.error()));
    auto packed = from_hex(rig.node.bodies("push_transaction").at(0)["packed_trx"].get<std::string>());
    EXPECT_NE(txid.message().find(transaction_id(*packed)), std::string::npos) << txid.message();
}

TEST(ChainPush, ANodeThatCannotBeReachedSendsNothingAndMayBeTriedAgain) {
    auto rig = std::make_unique<ChainRig>();
    auto account = rig->account();
    rig.reset();
    auto txid = account->mint("1");
    ASSERT_FALSE(txid.ok());
    EXPECT_EQ(node_fault(txid.error()), NodeFault::unreachable);
    EXPECT_TRUE(may_push_again(txid.error()));
}

TEST(ChainPush, RefusalsAreClassifiedByTheNodesCode) {
    struct Case {
        long status;
        std::string body;
        NodeFault fault;
    } cases[] = {
        {500, test::node_error_body(3040008, "tx_duplicate", "Duplicate transaction", "dup"), NodeFault::duplicate},
        {500, test::node_error_body(3040005, "expired_tx_exception", "Expired Transaction", "late"),
         NodeFault::expired},
        {500,
         test::node_error_body(3050003, "eosio_assert_message_exception", "assertion failure",
                               "assertion failure with message: no such record"),
         NodeFault::no_such_record},
        {500,
         test::node_error_body(3050003, "eosio_assert_message_exception", "assertion failure",
                               "assertion failure with message: bill is not active"),
         NodeFault::assertion},
        {500, test::node_error_body(3090003, "unsatisfied_authorization", "unsatisfied", "no key"),
         NodeFault::authorization},
        {500, test::node_error_body(3080004, "tx_cpu_usage_exceeded", "cpu", "cpu"), NodeFault::refused},
        {502, "<html>bad gateway</html>", NodeFault::no_answer},
        {404, "not found", NodeFault::refused},
    };
    for (const auto& c : cases) {
        auto error = node_answer_error("push_transaction", c.status, c.body);
        EXPECT_EQ(node_fault(error), c.fault) << c.body;
        EXPECT_EQ(is_refusal(error), c.fault != NodeFault::no_answer) << c.body;
    }
}

SortedJson indexer_bill(const char* id, const char* expire_on, const char* unmatched) {
    return {{"owner", testing::kPoolAccount},
            {"state", "active"},
            {"created_time", "2024-03-05T23:59:59Z"},
            {"unmatched_amount", unmatched},
            {"matched_amount", "0"},
            {"id", id},
            {"price", 2},
            {"createdAt", "2024-03-05T23:59:59Z"},
            {"updatedAt", "2024-03-05T23:59:59Z"},
            {"expire_on", expire_on},
            {"deposit_ratio", "1"},
            {"maker", {{"benchmark_stake_rate", 250}}}};
}

// A bill whose answer (and with it the trace carrying the new bill's id) was lost is found on the
// history indexer by its expiry and amount; failing that, the error names the transaction. Never a
// second bill.
TEST(ChainPush, ABillWhoseAnswerWasLostIsFoundOnTheIndexer) {
    struct Case {
        const char* label;
        std::vector<SortedJson> bills;
        int64_t bill_id;  // 0: not found
    } cases[] = {
        {"found",
         {indexer_bill("5001", "2024-04-02T23:59:58Z", "10"), indexer_bill("4000", "2024-04-01T00:00:00Z", "10")},
         5001},
        {"found with a fraction", {indexer_bill("5002", "2024-04-02T23:59:58.000Z", "10")}, 5002},
        {"other amount", {indexer_bill("5003", "2024-04-02T23:59:58Z", "11")}, 0},
        {"two alike",
         {indexer_bill("5004", "2024-04-02T23:59:58Z", "10"), indexer_bill("5005", "2024-04-02T23:59:58Z", "10")},
         0},
        {"none", {}, 0},
    };
    for (const auto& c : cases) {
        ChainRig rig;
        rig.node.fault_next_pushes(PushFault::lose_answer);
        rig.indexer.set_field("find_bill", c.bills);
        auto account = rig.account(
            testing::kPoolAccount, [] { return testing::fixed_time(2024, 3, 5, 23, 59, 58); }, kShortSends);
        auto pushed = account->bill("10", 2.5, 4, 1, "m");
        EXPECT_EQ(rig.node.pushed().size(), 1u) << c.label;
        EXPECT_EQ(rig.node.pushes_received(), 2) << c.label;
        const std::string txid = rig.node.pushed().at(0).transaction_id;
        if (c.bill_id) {
            ASSERT_TRUE(pushed.ok()) << c.label << ": " << pushed.message();
            EXPECT_EQ(pushed->bill_id, c.bill_id) << c.label;
            EXPECT_EQ(pushed->transaction_id, txid) << c.label;
            continue;
        }
        ASSERT_FALSE(pushed.ok()) << c.label;
        EXPECT_EQ(node_fault(pushed.error()), NodeFault::answer_lost) << c.label;
        EXPECT_NE(pushed.message().find(txid), std::string::npos) << pushed.message();
    }
}

}  // namespace
}  // namespace jox::chain
