// The fault convention: a call on the empty object, or a fault inside a method, writes one line naming
// the method and answers the empty result without an error.
#include <mutex>

#include <gtest/gtest.h>

#include "chain_fixture.hpp"
#include "frame/log.hpp"

namespace jox::chain {
namespace {

// Appends lines to one string with no separator between them. Both methods take the mutex, and
// text() returns a copy made under the lock, so a test never reads a string that another thread is
// still extending.
class MemorySink : public log::LineSink {
public:
    void write(std::string_view line) override {
        std::lock_guard lock(mutex_);
        text_ += line;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// Construct it before the calls whose lines are to be checked: the constructor swaps the
// process-wide loggers and nothing puts the former ones back. The sinks are shared with the
// loggers, so they stay readable here.
struct CapturedLogs {
    std::shared_ptr<MemorySink> structured = std::make_shared<MemorySink>();
    std::shared_ptr<MemorySink> startup = std::make_shared<MemorySink>();
    CapturedLogs() {
        // Each test case runs in its own process, so replacing the process's loggers is local to it.
        log::install_structured_logger(std::make_shared<log::StructuredLogger>(structured, nullptr, nullptr));
        log::install_file_logger(std::make_shared<log::FileLogger>(startup));
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ChainFaults, EmptyObjectLinesNameTheMethod) {
    CapturedLogs logs;
    AccountInfo empty;
    (void)empty.get_balance();
    (void)empty.get_asset_account(10, 0);
    (void)empty.get_token_action();
    (void)empty.add_merkle(1, "ab", 1);
    (void)empty.bill("1", 1, 1, 1, "");
    (void)empty.get_order_account("x");
    auto structured = logs.structured->text();
    // The names follow the order of the calls above, and some differ from the C++ names:
    // get_asset_account logs as GetOrderAssetAccount and get_token_action as GetOrderIDs.
    for (const char* name :
         {"GetBalance", "GetOrderAssetAccount", "GetOrderIDs", "addMerkle", "Bill", "GetOrderAccount"})
        EXPECT_TRUE(has(structured, std::string("service matchstring recover(") + name + ") error : ")) << name;
    // The opening parenthesis in the searched text matters, and so does case:
    // "recover(GetOrderAssetAccount)" and "recover(addMerkle)" must not satisfy these two checks.
    EXPECT_FALSE(has(structured, "recover(GetAssetAccount)"));
    EXPECT_FALSE(has(structured, "recover(AddMerkle)"));
}

TEST(ChainFaults, TokenRecordLinesGoToTheStartupLog) {
    CapturedLogs logs;
    AccountInfo empty;
    (void)empty.get_token_record_amount(1);
    (void)empty.get_token_record_amount_detail(1);
    auto startup = logs.startup->text();
    // The closing parenthesis keeps the GetTokenRecordAmountDetail line from passing for this one.
    EXPECT_TRUE(has(startup, "service matchstring recover(GetTokenRecordAmount) error : ")) << startup;
    EXPECT_TRUE(has(startup, "service matchstring recover(GetTokenRecordAmountDetail) error : ")) << startup;
    // Without a closing parenthesis the search covers both method names, because the shorter one
    // is a prefix of the longer.
    EXPECT_FALSE(has(logs.structured->text(), "GetTokenRecordAmount"));
}

TEST(ChainFaults, BalanceWithoutBlankIsLoggedAsAFault) {
    CapturedLogs logs;
    testing::ChainRig rig;
    // The quantity "12" has no blank followed by a symbol, which get_balance treats as a fault: it
    // logs a line and still answers ok with an empty result.
    rig.node.set_table(testing::kPoolAccount, "accounts",
                       {{1, {{"balance", {{"quantity", "12"}, {"contract", "lorvessa"}}}}}});
    auto balances = rig.account()->get_balance();
    ASSERT_TRUE(balances.ok());
    EXPECT_TRUE(balances->empty());
    EXPECT_TRUE(has(logs.structured->text(), "service matchstring recover(GetBalance) error : "));
}

TEST(ChainFaults, NoKeyMaterialInLogsOrErrors) {
    CapturedLogs logs;
    testing::ChainRig rig;
    // A 500 with an empty JSON object makes the mint fail, so there is an error message to search
    // as well as the two logs.
    rig.node.override_endpoint("push_transaction", {500, "application/json", "{}", {}});
    auto txid = rig.account()->mint("1");
    ASSERT_FALSE(txid.ok());
    for (const auto& text : {txid.message(), logs.structured->text(), logs.startup->text()})
        EXPECT_FALSE(has(text, testing::kPoolWif));
}

}  // namespace
}  // namespace jox::chain
