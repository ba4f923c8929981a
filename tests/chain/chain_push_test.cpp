// One signed transaction per push: answers that never come are met by sending the same transaction
// again, never a new one; the node's duplicate refusal confirms it; certain refusals are final. For each
// case the node counts the pushes it received and the transactions it accepted.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/crypto/transaction.hpp"
#include "chain/node_error.hpp"
#include "chain_fixture.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"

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

// `lost` is the unknown outcome: once a send may have reached the node, only success or unknown.
const PushCase kCases[] = {
    {"answer lost, then duplicate", {PushFault::lose_answer}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"answer late, then duplicate", {PushFault::answer_late}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"accepted behind a 502", {PushFault::accept_then_proxy}, true, SendOutcome::duplicate, NodeFault::none, 2, 1},
    {"accepted, garbled 200, then duplicate",
     {PushFault::accept_then_garble},
     true,
     SendOutcome::duplicate,
     NodeFault::none,
     2,
     1},
    {"accepted, 200 without trace",
     {PushFault::accept_without_trace},
     true,
     SendOutcome::answered,
     NodeFault::none,
     1,
     1},
    {"accepted, 200 naming another id",
     {PushFault::accept_naming_another},
     true,
     SendOutcome::answered,
     NodeFault::none,
     1,
     1},
    {"dropped unread, then success", {PushFault::drop_unread}, true, SendOutcome::answered, NodeFault::none, 2, 1},
    {"500 without the node's body, then success",
     {PushFault::proxy_error},
     true,
     SendOutcome::answered,
     NodeFault::none,
     2,
     1},
    {"gateway 429, then success", {PushFault::too_many_requests}, true, SendOutcome::answered, NodeFault::none, 2, 1},
    {"gateway 503, then success", {PushFault::unavailable}, true, SendOutcome::answered, NodeFault::none, 2, 1},
    {"certain refusal", {PushFault::refuse}, false, {}, NodeFault::assertion, 1, 0},
    {"500, then a refusal: unknown",
     {PushFault::proxy_error, PushFault::refuse},
     true,
     SendOutcome::lost,
     NodeFault::none,
     2,
     0},
    {"accepted and reset, then 429 twice: unknown",
     {PushFault::lose_answer, PushFault::too_many_requests, PushFault::too_many_requests},
     true,
     SendOutcome::lost,
     NodeFault::none,
     3,
     1},
    {"accepted and reset, then a refusal: unknown",
     {PushFault::lose_answer, PushFault::refuse},
     true,
     SendOutcome::lost,
     NodeFault::none,
     2,
     1},
    {"gateway 503 three times: unknown",
     {PushFault::unavailable, PushFault::unavailable, PushFault::unavailable},
     true,
     SendOutcome::lost,
     NodeFault::none,
     3,
     0},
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
        {503, R"({"message":"Service Temporarily Unavailable"})", NodeFault::no_answer},
        {429, "Too Many Requests", NodeFault::no_answer},
        {404, "not found", NodeFault::no_answer},
    };
    for (const auto& c : cases) {
        auto error = node_answer_error("push_transaction", c.status, c.body);
        EXPECT_EQ(node_fault(error), c.fault) << c.body;
        EXPECT_EQ(is_refusal(error), c.fault != NodeFault::no_answer) << c.body;
    }
}

// A bill as the history indexer keeps it, with the record of the action that created it.
SortedJson indexer_bill(const std::string& id, const std::string& trx_id) {
    return {{"owner", testing::kPoolAccount},
            {"state", "active"},
            {"id", id},
            {"unmatched_amount", "10"},
            {"expire_on", "2024-04-02T23:59:58Z"},
            {"action",
             {{{"rawData",
                {{"act", {{"data", {{"owner", testing::kPoolAccount}}}}},
                 {"block_time", "2024-03-05T23:59:59.000"},
                 {"trx_id", trx_id}}}}}}};
}

// A bill whose answer (and with it the trace carrying the new bill's id) was lost is adopted only when
// the indexer records this very transaction as its creator; a bill alike in owner, amount and expiry made
// by another transaction is never taken for it. Never a second bill.
TEST(ChainPush, ABillWhoseAnswerWasLostIsFoundByItsTransaction) {
    struct Case {
        const char* label;
        std::vector<PushFault> faults;
        bool other_bill_alike;  // another transaction made a bill with the same owner, amount and expiry
        bool indexed;           // the indexer holds the new bill under its transaction
        bool ok;
        int64_t bill_id;  // when ok; 0: went through, its id unknown
    } cases[] = {
        {"reset after forwarding, indexed", {PushFault::lose_answer}, true, true, true, 5001},
        {"reset after forwarding, not indexed", {PushFault::lose_answer}, true, false, true, 0},
        {"200 without trace, indexed", {PushFault::accept_without_trace}, true, true, true, 5001},
        {"never reached the node",
         {PushFault::unavailable, PushFault::unavailable, PushFault::unavailable},
         true,
         true,
         false,
         0},
        {"accepted, then 429 twice, indexed",
         {PushFault::lose_answer, PushFault::too_many_requests, PushFault::too_many_requests},
         false,
         true,
         true,
         5001},
        {"accepted, then 429 twice, not indexed",
         {PushFault::lose_answer, PushFault::too_many_requests, PushFault::too_many_requests},
         true,
         false,
         false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ChainRig rig;
        for (auto fault : c.faults) rig.node.fault_next_pushes(fault);
        rig.indexer.set_field_source("find_bill", [&] {
            SortedJson bills = SortedJson::array();
            if (c.other_bill_alike) bills.push_back(indexer_bill("4999", std::string(64, 'a')));
            for (const auto& action : rig.node.pushed())
                if (c.indexed && action.name == "bill") bills.push_back(indexer_bill("5001", action.transaction_id));
            return bills;
        });
        auto account = rig.account(
            testing::kPoolAccount, [] { return testing::fixed_time(2024, 3, 5, 23, 59, 58); }, kShortSends);
        auto pushed = account->bill("10", 2.5, 4, 1, "m");
        EXPECT_LE(rig.node.pushed().size(), 1u);
        std::set<std::string> sent;
        for (const auto& body : rig.node.bodies("push_transaction")) sent.insert(body.dump());
        EXPECT_EQ(sent.size(), 1u);
        const std::string txid = transaction_id(
            *from_hex(rig.node.bodies("push_transaction").at(0)["packed_trx"].get<std::string>()));
        ASSERT_EQ(pushed.ok(), c.ok) << (pushed ? "" : pushed.message());
        if (c.ok) {
            EXPECT_EQ(pushed->bill_id, c.bill_id);
            EXPECT_EQ(pushed->transaction_id, txid);
            continue;
        }
        EXPECT_EQ(node_fault(pushed.error()), NodeFault::answer_lost);
        EXPECT_EQ(pushed.error().subject_id, txid);
        EXPECT_NE(pushed.message().find(txid), std::string::npos) << pushed.message();
        EXPECT_NE(pushed.message().find("may have gone through"), std::string::npos) << pushed.message();
    }
}

// The service's info file as the push sees it: what it holds, and whether it could sync.
struct RecordingFile : log::LineSink {
    std::function<void()> on_sync;
    std::vector<std::string> lines;
    bool syncs = true;
    void write(std::string_view line) override { lines.emplace_back(line); }
    bool sync() override {
        if (on_sync) on_sync();
        return syncs;
    }
};

// Installs `file` as the info file of the structured logger for one test.
struct InfoFileForTest {
    explicit InfoFileForTest(std::shared_ptr<RecordingFile> file) {
        log::install_structured_logger(std::make_shared<log::StructuredLogger>(std::move(file), nullptr, nullptr));
    }
    ~InfoFileForTest() {
        log::install_structured_logger(
            std::make_shared<log::StructuredLogger>(nullptr, nullptr, log::standard_output_sink()));
    }
};

// Before the first send, the info file holds a line naming the transaction, the action, the account and
// the amounts, synced to disk; the outcome follows. A push that the log cannot name is not sent.
TEST(ChainPush, EveryPushIsNamedInTheLogBeforeItIsSent) {
    ChainRig rig;
    auto file = std::make_shared<RecordingFile>();
    InfoFileForTest installed(file);
    int received_at_sync = -1;
    std::string synced_line;
    file->on_sync = [&] {
        received_at_sync = rig.node.pushes_received();
        synced_line = file->lines.empty() ? "" : file->lines.back();
    };
    auto pushed = rig.node_client()->push_action(
        "mint", {{"owner", testing::kPoolAccount}, {"asset", {{"quantity", "5 PST"}, {"contract", "lorvessa"}}}},
        testing::kPoolAccount);
    ASSERT_TRUE(pushed.ok()) << pushed.message();
    EXPECT_EQ(received_at_sync, 0);
    for (const char* part : {"chain push", "mint", "poolaccount1", "5 PST"})
        EXPECT_NE(synced_line.find(part), std::string::npos) << part << " in " << synced_line;
    EXPECT_NE(synced_line.find(pushed->transaction_id), std::string::npos) << synced_line;
    ASSERT_FALSE(file->lines.empty());
    EXPECT_NE(file->lines.back().find("chain push outcome"), std::string::npos) << file->lines.back();
    EXPECT_NE(file->lines.back().find(pushed->transaction_id), std::string::npos) << file->lines.back();

    file->syncs = false;
    auto unnamed = rig.node_client()->push_action(
        "mint", {{"owner", testing::kPoolAccount}, {"asset", {{"quantity", "6 PST"}, {"contract", "lorvessa"}}}},
        testing::kPoolAccount);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_TRUE(may_push_again(unnamed.error()));
    EXPECT_EQ(rig.node.pushes_received(), 1);
}

// A lost push is held for sending again, the same bytes, until it expires; its fate then comes from the
// chain. Sending it again is settled by an answer or the duplicate refusal.
TEST(ChainPush, ALostPushIsSentAgainAsItWasSigned) {
    ChainRig rig;
    rig.node.fault_next_pushes(PushFault::lose_answer);
    rig.node.fault_next_pushes(PushFault::unavailable, 2);
    auto client = rig.node_client(kShortSends);
    auto pushed = client->push_action(
        "mint", {{"owner", testing::kPoolAccount}, {"asset", {{"quantity", "5 PST"}, {"contract", "lorvessa"}}}},
        testing::kPoolAccount);
    ASSERT_TRUE(pushed.ok()) << pushed.message();
    ASSERT_EQ(pushed->outcome, SendOutcome::lost);
    auto again = client->resend(pushed->transaction_id);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again->outcome, SendOutcome::duplicate);
    EXPECT_EQ(again->transaction_id, pushed->transaction_id);
    EXPECT_EQ(rig.node.pushed().size(), 1u);
    std::set<std::string> sent;
    for (const auto& body : rig.node.bodies("push_transaction")) sent.insert(body.dump());
    EXPECT_EQ(sent.size(), 1u);
    // Settled: no longer held; a transaction never lost here is not held either.
    for (const auto& id : {pushed->transaction_id, std::string(64, '0')}) {
        auto not_held = client->resend(id);
        ASSERT_FALSE(not_held.ok());
        EXPECT_EQ(node_fault(not_held.error()), NodeFault::expired);
    }
    EXPECT_EQ(rig.node.pushes_received(), 4);
}

}  // namespace
}  // namespace jox::chain
